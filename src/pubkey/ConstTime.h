// The constant-time masks live in crypto/ConstTime.h; this name reaches
// them too.
#pragma once

#include "crypto/ConstTime.h"
