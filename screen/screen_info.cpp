#include "screen/screen_info.h"
