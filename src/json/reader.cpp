// Filled in with the reader implementation.
#include "json/reader.h"
