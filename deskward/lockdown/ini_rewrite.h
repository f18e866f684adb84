// Rewriting an INI file of the Windows directory whole, for a change the
// profile functions cannot make (the later lines of a key), so that a power
// cut or a full disk never leaves the file half written.  The new text is
// written beside the file and takes its name by renames, which need no room.
//
// The steps of RewriteIniText, for NAME.INI:
//   1. ORVANE.INI [OrvaneWard Rewrites] NAME.INI = the size the new file will
//      have: the mark that this rewrite is the system's own.
//   2. The new text is written as NAME.$$$.
//   3. NAME.$$$ is renamed NAME.$$W: the new text is whole.
//   4. NAME.INI steps aside as NAME.$$O.
//   5. NAME.$$W takes the name NAME.INI.
//   6. NAME.$$O is deleted.
//   7. The mark is deleted.
//
// What a power cut after each step leaves, and what the next unlock's
// FinishIniRewrite does with it (before it reads either INI file):
//   after 1 or 2  the mark, perhaps a NAME.$$$: the $$$ goes, NAME.INI is as it
//                 was, the mark goes.
//   after 3       the mark and a NAME.$$W of its size: the $$W takes the
//                 INI file's name by steps 4 to 7.
//   after 4       no NAME.INI, the $$O and the $$W: the same.
//   after 5       the new NAME.INI and the $$O: the $$O goes, then the mark.
//   after 6       the new NAME.INI and the mark: the mark goes.
// Without the mark nothing of these names is the system's: a NAME.$$W, .$$$
// or .$$O that another program left stays as it is and never becomes the INI
// file, and so does a $$W of another size than the mark says.
#pragma once

#include "deskward.h"
#include "whole_file.h"

// Makes the INI file (a bare name) `size` bytes of `text` followed by the
// bytes of the old file `old` (read from it, open) from `restFrom` to its
// end, keeping the file's attributes (a read-only one stays so).  Releases
// `old` on the way: the old file is closed before it steps aside.  TRUE when
// the new text stands; FALSE when it could not be done, the file then as it
// was.
BOOL RewriteIniText(LPCSTR file, const char FAR* text, DWORD size, WHOLEFILE* old, DWORD restFrom);

// Finishes a rewrite of the INI file that the system began and a power cut
// stopped, as above.
void FinishIniRewrite(LPCSTR file);
