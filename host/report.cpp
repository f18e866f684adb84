// The report of one start.
#include "host/report.h"
