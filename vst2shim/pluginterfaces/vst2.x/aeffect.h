#pragma once
#include "../../vantrel_vst2_abi.h"
