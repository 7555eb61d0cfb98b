// Seeded text hashing for the maps of this folder: the shared hasher of the base library.
#pragma once

#include "base/random.h"  // SeededTextHash
