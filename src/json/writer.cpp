// Filled in with the writer implementation.
#include "json/writer.h"
