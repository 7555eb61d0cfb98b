// Placeholder until the JsonValue implementation lands.
#include "json/value.h"
