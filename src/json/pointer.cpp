// Filled in with the pointer implementation.
#include "json/pointer.h"
