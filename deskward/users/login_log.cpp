// The login log ORVWARD.LOG: one line per login, the account's name, the time
// and the date, appended through a text stream (LF becomes CR LF).  The log is
// one of the protected data files, so its protection is lifted for the write
// and put back afterwards, whatever happened in between.
#include <cstring>

#include "crt.h"
#include "deskward.h"

// "MM/DD/YY" to "DD/MM/YY": the day digits to the front, the month digits to
// the middle; both slashes and the year stay.
static void DateDayFirst(LPSTR date) {
    char month0 = date[0];
    char month1 = date[1];
    date[0] = date[3];
    date[1] = date[4];
    date[3] = month0;
    date[4] = month1;
}

static void AppendLogEntry(LPCSTR logPath, WORD kind) {
    if (kind != LOG_LOGIN && kind != LOG_STAMP) return;
    crt::FILE* log = crt::fopen(logPath, "a");
    if (log == NULL) return;

    char time[9];
    char date[9];
    crt::_strtime(time);
    crt::_strdate(date);
    time[5] = '\0';  // HH:MM
    DateDayFirst(date);

    char entry[64];
    if (kind == LOG_LOGIN) {
        // The name as a text of at most 30 characters, whatever the record
        // holds: a record from the file need not hold its NUL.
        char name[NAME_SIZE];
        std::memcpy(name, CurrentRecord()->Name, NAME_SIZE);
        name[NAME_SIZE - 1] = '\0';
        wsprintf(entry, "\n%-30s\t%s %s", name, time, date);
    } else {
        wsprintf(entry, "\t%s %s", time, date);
    }
    crt::fputs(entry, log);
    crt::fclose(log);
}

void WriteLoginLog(WORD kind) {
    SetDataFilesProtection(1);
    char programDir[PATH_SIZE];
    char logPath[PATH_SIZE];
    // A log path that does not fit is refused: nothing is written, and the
    // protection is put back all the same.
    if (GetProgramDir(programDir) && JoinPath(logPath, programDir, "ORVWARD.LOG")) {
        AppendLogEntry(logPath, kind);
    }
    SetDataFilesProtection(0);
}
