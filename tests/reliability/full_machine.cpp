// Lays out the full-feature machine of the reliability tests.
#include "tests/reliability/full_machine.h"

#include <cstdio>
#include <cstring>

namespace reliability {

namespace {

// Builds the files of a test machine as byte strings in memory and hands them to the machine
// directory. The binary formats come from two builders, one for the user file and one for group
// files, both giving a string back and touching no disk. LayFullMachine is the one place that
// writes, and it ties the pieces together: the group names in PROGMAN.INI, the accounts and the
// list file refer to files laid here. The checks later rebuild the same module contents from their
// names. Word fields go in low byte first, so 400 (0x190) is stored as 90 01, over bytes that must
// already exist.
void PutWord(std::string& bytes, std::size_t offset, unsigned value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// Scrambles the password in a fixed, zero-filled field, as the user file does, then spells the
// bytes out as hex for an INI value. Copying at most PASSWORD_SIZE - 1 characters keeps the last
// byte zero, so the loop below has an end.
std::string ScrambledHex(const std::string& plain) {
    char field[PASSWORD_SIZE] = {};
    std::strncpy(field, plain.c_str(), PASSWORD_SIZE - 1);
    ScramblePassword(field);
    std::string hex;
    for (std::size_t i = 0; field[i] != '\0'; ++i) {
        char digits[3];
        // The cast matters where char is signed: a byte such as 9C would widen to FFFFFF9C and be
        // cut to "FF" by the three-character buffer.
        std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned char>(field[i]));
        hex += digits;
    }
    return hex;
}

// Filler that is recognisably one file's own, so a module swap shows in the content.
std::string Filler(const std::string& name, std::size_t size) {
    // The name comes first in the repeated phrase, so two files of the same size differ from their
    // first bytes on.
    std::string text;
    while (text.size() < size) text += name + " module image; ";
    // The loop overshoots by part of a phrase; cutting here gives the exact size asked for.
    text.resize(size);
    return text;
}

}  // namespace

// The header text comes to 16 + 19 + 39 characters, then 47 blanks and two line ends, which makes
// 123; the zero byte pushed after it makes the 124.
std::string UserFileBytes(const std::vector<Account>& accounts) {
    std::string header =
        "OrvaneWard V2.0\nConfiguration File\nHolds user accounts - do not hand edit\n" +
        std::string(47, ' ') + "\n\n";
    // Added by hand because a string built from a literal drops the literal's closing zero.
    header.push_back('\0');
    std::string bytes = header;
    for (int slot = 0; slot < USER_SLOTS; ++slot) {
        // Zeroed for each slot, so a slot without an account is written as an all-zero record and
        // no bytes carry over from the account before.
        USERRECORD record{};
        // The place in the vector is the slot number, which is what kOwnerSlot, kPupilSlot and
        // kGuestSlot count on. Accounts beyond USER_SLOTS are not written.
        if (slot < static_cast<int>(accounts.size())) {
            const Account& a = accounts[static_cast<std::size_t>(slot)];
            std::strncpy(record.Name, a.name.c_str(), NAME_SIZE - 1);
            std::strncpy(record.Password, a.password.c_str(), PASSWORD_SIZE - 1);
            // Works in place on the copied field, so it has to follow the copy of the plain text.
            ScramblePassword(record.Password);
            record.Level = a.level;
            record.RestrictControl = a.restrictControl;
            record.RestrictWinSetup = a.restrictWinSetup;
            record.RestrictWinFile = a.restrictWinFile;
            record.RestrictDos = a.restrictDos;
            record.HideStartupGroup = a.hideStartupGroup;
            record.SuppressLoad = a.suppressLoad;
            record.SuppressRun = a.suppressRun;
            // The numbers index the byte array directly and must lie inside it. They follow the
            // GroupN numbers of PROGMAN.INI: 4 is STARTUP.GRP there.
            for (int g : a.hiddenGroups) record.GroupHidden[g] = 1;
        }
        // The record's memory layout is the file's layout. A change to USERRECORD changes this
        // file too, and the size check in DescribeLockState expects 158 bytes a record.
        bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    return bytes;
}

// Reserves the fixed part first and gathers the strings apart, so that their final offsets are
// known while the items are filled in. For "Games" with SOL.EXE and WINMINE.EXE the header takes
// 34 + 4 = 38 bytes and the items 48, so the strings start at 86. Offsets are 16-bit words, so the
// whole file must stay below 65536 bytes.
std::string GroupFileBytes(const std::string& title, const std::vector<std::string>& commands) {
    // Group header: "PMCC", checksum, size, show state, normal rectangle,
    // minimised position, name offset, logical pixels, bits, planes, item
    // count at 32 and the item offsets from 34 on.  Each item record is 24
    // bytes with the command-line offset at 20; the icons are left out.
    const std::size_t count = commands.size();
    std::size_t headerSize = 34 + 2 * count;
    // Fields that are not set below, the checksum among them, stay zero.
    std::string bytes(headerSize + 24 * count, '\0');
    std::memcpy(bytes.data(), "PMCC", 4);
    PutWord(bytes, 8, 1);                              // SW_SHOWNORMAL
    PutWord(bytes, 10, 20), PutWord(bytes, 12, 20);    // rcNormal left, top
    PutWord(bytes, 14, 400), PutWord(bytes, 16, 300);  // right, bottom
    PutWord(bytes, 24, 96), PutWord(bytes, 26, 96);
    bytes[28] = 4, bytes[29] = 1;
    PutWord(bytes, 32, static_cast<unsigned>(count));
    std::vector<std::size_t> nameOffsets, commandOffsets;
    std::string strings;
    std::size_t stringsAt = bytes.size();
    PutWord(bytes, 22, static_cast<unsigned>(stringsAt));
    strings += title;
    strings.push_back('\0');
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t item = headerSize + 24 * i;
        PutWord(bytes, 34 + 2 * i, static_cast<unsigned>(item));
        // Spreads the icons along one row: x is 10 for the first item, 80 for the second, 150 for
        // the third.
        PutWord(bytes, item + 0, static_cast<unsigned>(10 + 70 * i));
        PutWord(bytes, item + 2, 10);
        std::string command = commands[i];
        // With no backslash the search gives npos, and npos + 1 wraps to 0, so the whole command
        // is kept. "C:\MSOFFICE\MSOFFICE.EXE /s" becomes "MSOFFICE.EXE /s" here and "MSOFFICE" on
        // the next line.
        std::string name = command.substr(command.find_last_of('\\') + 1);
        name = name.substr(0, name.find_first_of(". "));
        // Each offset is taken just before its string is appended. In the "Games" example the
        // title fills 86 to 91, so the name SOL is at 92, its command at 96 and its program path
        // at 104.
        PutWord(bytes, item + 18, static_cast<unsigned>(stringsAt + strings.size()));
        strings += name;
        strings.push_back('\0');
        PutWord(bytes, item + 20, static_cast<unsigned>(stringsAt + strings.size()));
        strings += command;
        strings.push_back('\0');
        PutWord(bytes, item + 22, static_cast<unsigned>(stringsAt + strings.size()));
        // The program path without its arguments; a command with no blank is taken whole.
        strings += command.substr(0, command.find(' '));
        strings.push_back('\0');
    }
    bytes += strings;
    // Can be set only now that the strings are attached: 144 for the "Games" example.
    PutWord(bytes, 6, static_cast<unsigned>(bytes.size()));
    return bytes;
}

// The sizes of the two kinds, 9216 and 2048, lie on either side of the 4096 limit. The name is
// part of the content, so a check must pass it in the same lower case as LayFullMachine does.
std::string GenuineModule(const std::string& name) { return Filler("genuine " + name, 9216); }
std::string BlockerModule(const std::string& name) { return Filler("blocker " + name, 2048); }

// The text mixes what a rewrite can easily lose: a very long value with a marker at its end, a
// repeated key, comment lines, and one byte above 7F in sCurrency.
const char* const kWinIni =
    "[windows]\r\n"
    "spooler=yes\r\n"
    "load=NWPOPUP.EXE C:\\WINDOWS\\CLIPBRD.EXE\r\n"
    // Longer than the first buffer the lock reads a value into.
    "run=C:\\WINDOWS\\CALENDAR.EXE C:\\DATA\\"
    "DIARY.CAL /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o /p /q /r /s /t /u /v /w /x /y /z "
    "/A /B /C /D /E /F /G /H /I /J /K /L /M /N /O /P /Q /R /S /T /U /V /W /X /Y /Z "
    "/0 /1 /2 /3 /4 /5 /6 /7 /8 /9 /aa /bb /cc /dd /ee /ff /gg /hh /ii /jj /kk /ll /mm /nn "
    "/oo /pp /qq /rr /ss /tt /uu /vv /ww /xx /yy /zz /AA /BB /CC /DD /EE /FF /GG /HH /II /JJ "
    "/KK /LL /MM /NN /OO /PP /QQ /RR /SS /TT /UU /VV /WW /XX /YY /ZZ /00 /11 /22 /33 /44 /55 "
    "/66 /77 /88 /99 /aaa /bbb /ccc /ddd /eee /fff /ggg /hhh /iii /jjj /kkk /lll /mmm /nnn "
    "/ooo /ppp /qqq /rrr /sss /ttt /uuu /vvv /www /xxx /yyy /zzz /AAA /BBB /CCC /DDD /EEE "
    "/FFF /GGG /HHH /III /JJJ /KKK /LLL /MMM /NNN /OOO /PPP /QQQ /RRR /SSS /TTT /UUU /VVV "
    "/WWW /XXX /YYY /ZZZ /000 /111 /222 /333 /444 /555 /666 /777 /888 /999 /end-of-the-line\r\n"
    "Beep=yes\r\n"
    "NullPort=None\r\n"
    "BorderWidth=3\r\n"
    "CursorBlinkRate=530\r\n"
    "DoubleClickSpeed=452\r\n"
    "Programs=com exe bat pif\r\n"
    "Documents=wri txt doc\r\n"
    "DeviceNotSelectedTimeout=15\r\n"
    "TransmissionRetryTimeout=45\r\n"
    "KeyboardSpeed=31\r\n"
    "ScreenSaveActive=1\r\n"
    "ScreenSaveTimeOut=600\r\n"
    "device=HP LaserJet III,HPPCL5A,LPT1:\r\n"
    // A second load= line, which Windows never reads while the first stands.
    "load=C:\\WINDOWS\\SECOND.EXE\r\n"
    "\r\n"
    "[Desktop]\r\n"
    "Pattern=(None)\r\n"
    "Wallpaper=(None)\r\n"
    "GridGranularity=0\r\n"
    "TileWallpaper=0\r\n"
    "IconSpacing=75\r\n"
    "\r\n"
    "[Extensions]\r\n"
    "cal=calendar.exe ^.cal\r\n"
    "crd=cardfile.exe ^.crd\r\n"
    "trm=terminal.exe ^.trm\r\n"
    "txt=notepad.exe ^.txt\r\n"
    "ini=notepad.exe ^.ini\r\n"
    "pcx=pbrush.exe ^.pcx\r\n"
    "bmp=pbrush.exe ^.bmp\r\n"
    "wri=write.exe ^.wri\r\n"
    "rec=recorder.exe ^.rec\r\n"
    "hlp=winhelp.exe ^.hlp\r\n"
    "doc=C:\\MSOFFICE\\WINWORD\\WINWORD.EXE ^.doc\r\n"
    "\r\n"
    "[intl]\r\n"
    "sLanguage=enu\r\n"
    "sCountry=United Kingdom\r\n"
    "iCountry=44\r\n"
    "iDate=1\r\n"
    "iTime=1\r\n"
    "iTLZero=1\r\n"
    "sShortDate=dd/MM/yy\r\n"
    "sLongDate=dd MMMM yyyy\r\n"
    "sCurrency=\xA3\r\n"
    "sThousand=,\r\n"
    "sDecimal=.\r\n"
    "\r\n"
    "[ports]\r\n"
    "; A line for each port, with its settings\r\n"
    "LPT1:=\r\n"
    "LPT2:=\r\n"
    "COM1:=9600,n,8,1,x\r\n"
    "COM2:=9600,n,8,1,x\r\n"
    "FILE:=\r\n"
    "\r\n"
    "[FontSubstitutes]\r\n"
    "Helv=MS Sans Serif\r\n"
    "Tms Rmn=MS Serif\r\n"
    "Times=Times New Roman\r\n"
    "Helvetica=Arial\r\n"
    "\r\n"
    "[TrueType]\r\n"
    "TTEnable=1\r\n"
    "\r\n"
    "[Sounds]\r\n"
    "SystemDefault=ding.wav, Default Beep\r\n"
    "SystemExclamation=chord.wav, Exclamation\r\n"
    "SystemStart=tada.wav, Windows Start\r\n"
    "SystemExit=chimes.wav, Windows Exit\r\n"
    "\r\n"
    "[PrinterPorts]\r\n"
    "HP LaserJet III=HPPCL5A,LPT1:,15,45\r\n"
    "\r\n"
    "[devices]\r\n"
    "HP LaserJet III=HPPCL5A,LPT1:\r\n"
    "\r\n"
    "[fonts]\r\n"
    "Arial (TrueType)=ARIAL.FOT\r\n"
    "Arial Bold (TrueType)=ARIALBD.FOT\r\n"
    "Courier New (TrueType)=COUR.FOT\r\n"
    "Times New Roman (TrueType)=TIMES.FOT\r\n"
    "Symbol (TrueType)=SYMBOL.FOT\r\n"
    "WingDings (TrueType)=WINGDING.FOT\r\n"
    "MS Sans Serif 8,10,12,14,18,24 (VGA res)=SSERIFE.FON\r\n"
    "Courier 10,12,15 (VGA res)=COURE.FON\r\n"
    "\r\n"
    "[colors]\r\n"
    "Background=192 192 192\r\n"
    "AppWorkspace=255 255 255\r\n"
    "Window=255 255 255\r\n"
    "WindowText=0 0 0\r\n"
    "Menu=255 255 255\r\n"
    "MenuText=0 0 0\r\n"
    "ActiveTitle=0 0 128\r\n"
    "InactiveTitle=255 255 255\r\n"
    "TitleText=255 255 255\r\n"
    "ButtonFace=192 192 192\r\n"
    "\r\n"
    "[MS Word 6.0]\r\n"
    "AUTOSAVE-path=C:\\MSOFFICE\\WINWORD\r\n"
    "USER-DOT-PATH=C:\\MSOFFICE\\TEMPLATE\r\n";

// NoClose and EditLevel are also among the keys the checks watch for, so finding them set does not
// by itself mean a lock. The group numbers skip 6 on purpose of the data: readers must not assume
// an unbroken run.
const char* const kProgmanIni =
    "[Settings]\r\n"
    "Window=60 28 565 388 1\r\n"
    "SaveSettings=1\r\n"
    "MinOnRun=0\r\n"
    "AutoArrange=1\r\n"
    "display.drv=vga.drv\r\n"
    "Order= 5 4 3 2 1\r\n"
    "\r\n"
    "[Groups]\r\n"
    "Group1=C:\\WINDOWS\\MAIN.GRP\r\n"
    "Group2=C:\\WINDOWS\\ACCESSOR.GRP\r\n"
    "Group3=C:\\WINDOWS\\GAMES.GRP\r\n"
    "Group4=C:\\WINDOWS\\STARTUP.GRP\r\n"
    "Group5=C:\\WINDOWS\\APPLICAT.GRP\r\n"
    "Group7=C:\\WINDOWS\\MSOFFICE.GRP\r\n"
    // Left by another product's setup program: Program Manager reads the
    // first Group4 line only.
    "Group4=C:\\WINDOWS\\CPSDOS.GRP\r\n"
    "\r\n"
    // Set by the administrator for everybody.
    "[Restrictions]\r\n"
    "NoClose=1\r\n"
    "EditLevel=1\r\n"
    "NoFileMenu=1\r\n";

// Has to be kept in step with the ORVWARD.PRT text in LayFullMachine. The folder C:\GAMES is added
// by the check itself, and WIN.INI stands in the list file but not here.
const std::vector<std::string> kProtectedByList = {
    "C:\\DATA\\LETTER.DOC",  "C:\\DATA\\BUDGET.DOC",     "C:\\GAMES\\CHESS.EXE",
    "C:\\GAMES\\TETRIS.EXE", "C:\\WINDOWS\\CONTROL.INI", "C:\\TOOLS\\EDIT.COM",
};

// The files depend on each other by name, so a renamed group, module or listed file must be
// changed in the INI texts and the checks as well.
void LayFullMachine(testsupport::MachineDir& m, UserFileKind users, bool safeguard) {
    const std::string win = "C:\\WINDOWS\\";
    const std::string sys = "C:\\WINDOWS\\SYSTEM\\";
    const std::string ward = "C:\\WINDOWS\\ORVANE\\WARD\\";

    m.write(win + "WIN.INI", kWinIni);
    m.write(win + "PROGMAN.INI", kProgmanIni);
    m.write(win + "SYSTEM.INI",
            "[boot]\r\nshell=progman.exe\r\nsystem.drv=system.drv\r\ndisplay.drv=vga.drv\r\n"
            "\r\n[386Enh]\r\nwoafont=dosapp.fon\r\nEGA80WOA.FON=EGA80WOA.FON\r\n"
            "device=*vpicd\r\ndevice=*vtd\r\n\r\n[NonWindowsApp]\r\nCommandEnvSize=1024\r\n");
    m.write(win + "CONTROL.INI",
            "[current]\r\ncolor schemes=Windows Default\r\n\r\n[Screen Saver.Marquee]\r\n"
            "Text=Welcome to the lab\r\n");
    std::string settings = std::string("[OrvaneWard]\r\nPrinter=") + (safeguard ? "1" : "0") +
                           "\r\nBubbleHelp=1\r\nMSOFFICE=0\r\n";
    // A first start has no user file to read the owner from, so the scrambled password is left in
    // the settings instead. The Written kind gets no such key, as its owner is in ORVWARD.CFG.
    if (users == UserFileKind::FirstStart) {
        settings += std::string(OWNER_PASSWORD_KEY) + "=" + ScrambledHex(kOwnerPassword) + "\r\n";
    }
    m.write(win + "ORVWARD.INI", settings);

    m.write(win + "MAIN.GRP",
            GroupFileBytes("Main", {"PROGMAN.EXE", "CONTROL.EXE", "WINFILE.EXE", "DOSPRMPT.PIF"}));
    m.write(win + "ACCESSOR.GRP",
            GroupFileBytes("Accessories", {"WRITE.EXE", "PBRUSH.EXE", "NOTEPAD.EXE", "CALC.EXE"}));
    m.write(win + "GAMES.GRP", GroupFileBytes("Games", {"SOL.EXE", "WINMINE.EXE"}));
    m.write(win + "STARTUP.GRP",
            GroupFileBytes("StartUp", {"C:\\WINDOWS\\CLOCK.EXE", "C:\\MSOFFICE\\MSOFFICE.EXE /s"}));
    m.write(win + "APPLICAT.GRP", GroupFileBytes("Applications", {"C:\\TOOLS\\EDIT.COM"}));
    m.write(win + "MSOFFICE.GRP",
            GroupFileBytes("Microsoft Office", {"C:\\MSOFFICE\\WINWORD\\WINWORD.EXE"}));

    // These are the contents machine_check.cpp compares with to tell a genuine module from a
    // blocker under whatever name it lies.
    m.write(sys + "WINOLDAP.MOD", GenuineModule("winoldap.mod"));
    m.write(sys + "WINOA386.MOD", GenuineModule("winoa386.mod"));
    m.write(sys + "ORVGATE1.DLL", BlockerModule("orvgate1.dll"));
    m.write(sys + "ORVGATE2.DLL", BlockerModule("orvgate2.dll"));
    m.write(sys + "DESKWARD.BIN", std::string(6000, 'D'));
    m.write(sys + "ORV_GTH.DLL", std::string(3000, 'G'));

    // Each file holds its own name, so one copied over another shows up in a byte comparison.
    for (const char* file : {"ORVWARD.EXE", "ORVGATE.EXE", "ORVGT.EXE", "ORVHOST.EXE",
                             "POWEROFF.EXE", "BALLOON.EXE", "ORV_BAL.DLL", "ORVWDBAL.HLP"}) {
        m.write(ward + file, std::string("MZ program image of ") + file);
    }
    m.write(ward + "ORVWARD.PRT",
            "C:\\DATA,*.DOC,READONLY,HIDE\r\n"
            "C:\\GAMES,,HIDE\r\n"
            "C:\\WINDOWS,WIN.INI,READONLY\r\n"
            "C:\\WINDOWS,CONTROL.INI,READONLY\r\n"
            "C:\\TOOLS,EDIT.COM,READONLY\r\n");
    // For FirstStart the file is absent from the original machine too, so the comparisons that
    // walk the original's files do not ask for it.
    if (users == UserFileKind::Written) {
        Account owner{
            "Computer Owner", kOwnerPassword, LEVEL_UNRESTRICTED, 0, 0, 0, 0, 0, 0, 0, {}};
        Account casual{"Casual User", "CASUAL", LEVEL_FULL, 1, 1, 1, 1, 0, 0, 0, {}};
        // The values after the level run in the order of Account's fields: Control, WinSetup and
        // DOS restricted, WinFile not; the Startup flag off; load and run both suppressed. Startup
        // is hidden through group 4 in the list instead.
        Account pupil{"Pupil", kPupilPassword, LEVEL_FLAGS, 1, 1, 0, 1, 0, 1, 1, {3, 4, 7}};
        // The opposite mix to Pupil: no program restrictions, the Startup flag on, load suppressed
        // but run left alone.
        Account guest{"Guest", kGuestPassword, LEVEL_FULL, 0, 0, 0, 0, 1, 1, 0, {2, 4}};
        m.write(ward + "ORVWARD.CFG", UserFileBytes({owner, casual, pupil, guest}));
    }

    m.write("C:\\DATA\\LETTER.DOC", "Dear parents, the lab opens at nine.\r\n");
    m.write("C:\\DATA\\BUDGET.DOC", "Budget 1996: paper, toner, floppies.\r\n");
    // Lies beside the listed documents but does not match *.DOC, so it shows whether a start
    // touches more than the list names.
    m.write("C:\\DATA\\NOTES.TXT", "not named by the list\r\n");
    m.write("C:\\GAMES\\CHESS.EXE", "MZ chess");
    m.write("C:\\GAMES\\TETRIS.EXE", "MZ tetris");
    m.write("C:\\TOOLS\\EDIT.COM", "edit");
    m.write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\WINDOWS;C:\\DOS\r\nWIN\r\n");
    m.write("C:\\CONFIG.SYS", "FILES=40\r\nBUFFERS=20\r\n");
}

}  // namespace reliability
