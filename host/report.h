// The report of one start: what the host program prints after LibMain returns.
#pragma once
