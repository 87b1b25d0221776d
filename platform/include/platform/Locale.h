#pragma once

#include "platform/Types.h"
#include "platform/Errors.h"
