#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from real-shaped files: INI files
as Windows 3.1 leaves them, protection lists, Program Manager group files,
user files, key scripts and machine.ini files.  Run it from anywhere; it
rewrites fuzz/corpus/<target>/ beside itself."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    os.makedirs(os.path.join(HERE, target), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(HERE, target, name), "wb") as f:
        f.write(data)


WIN_INI = (
    "[windows]\r\nspooler=yes\r\nload=NWPOPUP.EXE\r\nrun=CALENDAR.EXE\r\nBeep=yes\r\n"
    "NullPort=None\r\ndevice=HP LaserJet III,HPPCL5A,LPT1:\r\n\r\n[Desktop]\r\nPattern=(None)\r\n"
    "Wallpaper=(None)\r\nGridGranularity=0\r\n\r\n[Extensions]\r\ncal=calendar.exe ^.cal\r\n"
    "txt=notepad.exe ^.txt\r\n\r\n[intl]\r\nsLanguage=enu\r\nsCountry=United Kingdom\r\n"
    "iCountry=44\r\n\r\n[ports]\r\n; A line for each port\r\nLPT1:=\r\nCOM1:=9600,n,8,1,x\r\n"
    "\r\n[fonts]\r\nArial (TrueType)=ARIAL.FOT\r\n\r\n[OrvaneWard]\r\nload=\r\n"
)
PROGMAN_INI = (
    "[Settings]\r\nWindow=60 28 565 388 1\r\nSaveSettings=1\r\nOrder= 4 3 2 1\r\n"
    "Startup=C:\\WINDOWS\\STARTUP.GRP\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n"
    "Group2=C:\\WINDOWS\\ACCESSOR.GRP\r\nGroup3=C:\\WINDOWS\\GAMES.GRP\r\n"
    "Group4=C:\\WINDOWS\\STARTUP.GRP\r\n\r\n[Restrictions]\r\nNoRun=1\r\nEditLevel=4\r\n"
    "\r\n[OrvaneWard]\r\nGROUP3=C:\\WINDOWS\\GAMES.GRP\r\n"
)
SYSTEM_INI = (
    "[boot]\nshell=progman.exe\nsystem.drv=system.drv\n\n[386Enh]\ndevice=*vpicd\ndevice=*vtd\n"
    "woafont=dosapp.fon\n"
)
ODD_INI = "  [ Spaced ]  \r\n  key  =  \"quoted value\"  \r\nk2='s'\r\nk3=\"abc\r\nnokey\r\n;k4=x\r\n[Spaced]\r\nkey=second\r"


def profile_ops():
    def text(t):
        b = t.encode("latin-1")
        return bytes([len(b)]) + b

    def arg(t, null=False):
        return bytes([0 if null else 1]) + text(t)

    ops = b""
    ops += bytes([0]) + arg("windows") + arg("", True) + arg("") + bytes([5])      # key list, size 5
    ops += bytes([0]) + arg("windows") + arg("load") + arg("none") + bytes([60])
    ops += bytes([1]) + arg("intl") + arg("iCountry") + struct.pack("<H", 1)
    ops += bytes([2]) + arg("OrvaneWard") + arg("load") + arg("NWPOPUP.EXE")
    ops += bytes([3]) + arg("windows") + arg("load") + arg("", True)               # delete the key
    ops += bytes([2]) + arg("Groups", ) + arg("", True) + arg("x")                 # delete the section
    ops += bytes([4])
    ops += bytes([0x80]) + arg("windows") + arg("run") + arg("") + bytes([16])     # WIN.INI read
    ops += bytes([0]) + arg("", True) + arg("", True) + arg("") + bytes([70])      # section list
    ops += bytes([5]) + struct.pack("<H", 40)                  # moved to 40 bytes before 64 KB
    ops += bytes([2]) + arg("windows") + arg("load") + arg("X.EXE")
    ops += bytes([7]) + arg("OrvaneWard") + arg("run") + arg("long") + bytes([8])  # 2 KB value
    ops += bytes([3]) + arg("windows") + arg("load") + arg("", True)
    ops += bytes([6]) + bytes([2])                              # cut behind its back, a write
    return ops


def profile_seeds():
    for name, ini in [("win", WIN_INI), ("progman", PROGMAN_INI), ("system_lf", SYSTEM_INI),
                      ("odd", ODD_INI), ("empty", "")]:
        raw = ini.encode("latin-1")
        put("profile", name, struct.pack("<H", len(raw)) + raw + profile_ops())


def protection_list_seeds():
    put("protection_list", "lab",
        "C:\\DATA,*.DOC,READONLY,HIDE\r\nC:\\GAMES,,HIDE\r\nC:\\WINDOWS,WIN.INI,READONLY\r\n"
        "C:\\WINDOWS,CONTROL.INI,READONLY\r\n")
    put("protection_list", "edge_cases",
        "\r\nC:,,HIDE\r\nno comma here\r\n,leading comma\r\nC:\\DATA,,\r\nC:\\DATA,NOTES.TXT,HIDE,READONLY\r\n"
        "C:\\DATA,*.*,readonly,hide\r\nC:\\GAMES,CHESS.EXE,READONLY,HIDE,EXTRA,WORDS\r\nlast without crlf")
    put("protection_list", "lone_cr", "C:\\DATA,*.DOC,HIDE\rC:\\GAMES,*.EXE,READONLY\r\n")
    put("protection_list", "nul_inside", b"C:\\DATA,*.DOC,HIDE\r\n\x00C:\\GAMES,,HIDE\r\n")
    put("protection_list", "long_line", "C:\\" + "D" * 300 + ",*.*,HIDE\r\nC:\\DATA," + "N" * 280 + ",HIDE\r\n")
    put("protection_list", "relative", "..\\..\\DATA,*.DOC,READONLY\r\nDATA,*.*,HIDE\r\n\\,*.TXT,READONLY\r\n")


def grp(title, commands, count=None, slot_override=None):
    n = len(commands)
    header = 34 + 2 * n
    data = bytearray(header + 24 * n)
    data[0:4] = b"PMCC"
    struct.pack_into("<H", data, 8, 1)
    struct.pack_into("<HHHH", data, 10, 20, 20, 400, 300)
    struct.pack_into("<HH", data, 24, 96, 96)
    data[28], data[29] = 4, 1
    struct.pack_into("<H", data, 32, n if count is None else count)
    strings = bytearray()
    base = len(data)
    struct.pack_into("<H", data, 22, base)
    strings += title.encode() + b"\0"
    for i, command in enumerate(commands):
        item = header + 24 * i
        struct.pack_into("<H", data, 34 + 2 * i, item)
        struct.pack_into("<HH", data, item, 10 + 70 * i, 10)
        name = command.split("\\")[-1].split(".")[0]
        struct.pack_into("<H", data, item + 18, base + len(strings))
        strings += name.encode() + b"\0"
        struct.pack_into("<H", data, item + 20, base + len(strings))
        strings += command.encode() + b"\0"
        struct.pack_into("<H", data, item + 22, base + len(strings))
        strings += command.split(" ")[0].encode() + b"\0"
    if slot_override:
        for slot, value in slot_override.items():
            struct.pack_into("<H", data, 34 + 2 * slot, value)
    out = bytes(data + strings)
    out = out[:6] + struct.pack("<H", len(out)) + out[8:]
    return out


def startup_group_seeds():
    put("startup_group", "startup", grp("StartUp", ["C:\\WINDOWS\\CLOCK.EXE", "C:\\MSOFFICE\\MSOFFICE.EXE /s"]))
    put("startup_group", "empty_group", grp("StartUp", []))
    put("startup_group", "zero_slot_ends", grp("StartUp", ["CLOCK.EXE", "NOTEPAD.EXE"], slot_override={0: 0}))
    put("startup_group", "count_too_big", grp("StartUp", ["clock.exe"], count=900))
    put("startup_group", "offset_outside", grp("StartUp", ["CLOCK.EXE"], slot_override={0: 60000}))
    put("startup_group", "long_command", grp("StartUp", ["C:\\" + "X" * 400 + ".EXE"]))
    put("startup_group", "truncated", grp("StartUp", ["C:\\WINDOWS\\CLOCK.EXE"])[:40])


def scramble(text):
    out = bytearray(text.encode("latin-1"))
    for i in range(min(10, len(out))):
        if out[i] == 0:
            break
        out[i] = ((~out[i] & 0xFF) + i) & 0xFF
    return bytes(out)


def record(name, password, level=0, flags=(0,) * 7, groups=()):
    r = bytearray(158)
    n = name.encode("latin-1")[:30]
    r[0:len(n)] = n
    p = scramble(password)[:10]
    r[31:31 + len(p)] = p
    struct.pack_into("<8H", r, 42, level, *flags)
    for g in groups:
        r[58 + g] = 1
    return bytes(r)


HEADER = ("OrvaneWard V2.0\nConfiguration File\nHolds user accounts - do not hand edit\n" + " " * 47 + "\n\n").encode() + b"\0"


def user_file_seeds():
    default = HEADER + record("Computer Owner", "OWNERPW") + record("Casual User", "", 1, (1, 1, 1, 1, 0, 0, 0))
    default += bytes(158 * 97)
    put("user_file", "default", default)
    lab = HEADER + record("Computer Owner", "SECRET") + record("Pupil", "PUPIL", 2, (1, 1, 0, 1, 0, 1, 1), (3, 4))
    lab += record("Guest", "", 1, (0, 0, 0, 0, 1, 1, 0), (2,)) + bytes(158 * 96)
    put("user_file", "lab", lab)
    # A name of 31 characters with no NUL, a password field full to the brim.
    full = bytearray(record("x", "x"))
    full[0:31] = b"N" * 31
    full[31:42] = b"P" * 11
    full[58:158] = b"\x01" * 100
    put("user_file", "fields_without_nul", HEADER + bytes(full) * 99)
    put("user_file", "header_only", HEADER)
    put("user_file", "short", HEADER + record("Computer Owner", "OWNERPW")[:50])
    put("user_file", "foreign_header", b"X" * 124 + record("Owner", "") + bytes(10))


def key_notation_seeds():
    for name, keys in [("owner", "OWNERPW~"), ("alt", "%c%x%{F4}"), ("braces", "{ENTER}{TAB}+{TAB}{ESC}{BS}{SPACE}{F4}"),
                       ("escapes", "{+}{%}{~}{{}{}}"), ("bad_brace", "{ENTR}"), ("open", "{"), ("alt_end", "abc%"),
                       ("mixed", "PUPIL{BS}{BS}X~%c")]:
        put("key_notation", name, keys)


def machine_ini_seeds():
    put("machine_ini", "default", "")
    put("machine_ini", "full",
        "[Drives]\r\nC=C\r\nA=\r\nD=D\r\n\r\n[Windows]\r\nDirectory=C:\\WINDOWS\r\nSystemDirectory=C:\\WINDOWS\\SYSTEM\r\n"
        "CurrentDirectory=C:\\\r\nDebug=1\r\nScreenWidth=800\r\nScreenHeight=600\r\nRefuseExit=0\r\n")
    put("machine_ini", "store", "[Platform]\nAttributeStore=file\n[Windows]\nCurrentDirectory=C:\\WINDOWS\n")
    put("machine_ini", "bad_number", "[Windows]\r\nDebug=yes\r\n")
    put("machine_ini", "bad_drive", "[Drives]\r\nCD=C\r\n[Windows]\r\nDirectory=Q:\\WINDOWS\r\n")
    put("machine_ini", "relative_dirs", "[Windows]\r\nDirectory=WINDOWS\r\nCurrentDirectory=C:\\WINDOWS\\SYSTEM\\..\r\n")
    # The fuzz tree holds links (linkdrive and C/OUT lead out, alias and
    # C/WINDOWS/SELF stay inside, D/TOOLS/UP climbs to the machine directory),
    # a FIFO (fifo) and a hard link to a file outside.
    put("machine_ini", "link_drives",
        "[Drives]\nE=linkdrive\nF=alias\nG=fifo\nH=C/OUT\nI=C/WINDOWS/SELF\nJ=D/TOOLS/UP\n")
    put("machine_ini", "alias_drive", "[Drives]\nC=alias\nD=D\n")
    put("machine_ini", "through_links", "[Drives]\nC=C\nD=D/TOOLS\n[Windows]\nCurrentDirectory=D:\\UP\n")
    put("machine_ini", "store_link", "[Platform]\nAttributeStore=file\n[Drives]\nC=C\nD=D\n")


if __name__ == "__main__":
    profile_seeds()
    protection_list_seeds()
    startup_group_seeds()
    user_file_seeds()
    key_notation_seeds()
    machine_ini_seeds()
