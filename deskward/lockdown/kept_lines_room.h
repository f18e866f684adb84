// The room check near 64 KB.  Windows reads only the first 64 KB of an INI
// file; the lines the lock keeps in [OrvaneWard] and [OrvaneWard Lines] stand
// near the end of what it reads when the file is large, and every parked key
// the unlock puts back in front of them pushes them further.  A kept line
// pushed past the limit is seen by no profile function, and would never come
// back.
#pragma once

#include "deskward.h"

// TRUE when the kept lines of the file stay inside the 64 KB that Windows
// reads while the unlock puts every parked key back in front of them; always
// TRUE when no later line is kept, or there is no such file.  FALSE when the
// file is there but cannot be read whole: no one can tell then.
BOOL KeptLinesHaveRoom(LPCSTR file);
