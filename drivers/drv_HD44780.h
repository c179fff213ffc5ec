// HD44780: character displays on the HD44780 controller and compatibles, on
// the parallel port (8 or 4 data bits) or behind an I2C port expander.
#pragma once

#include "drivers/generic/drv.h"

extern const Driver drv_HD44780;
