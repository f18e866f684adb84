// The DOS services that a Windows 3.1 program of ours calls through the C
// runtime's DOS interface: file attributes (43h), directory search (4Eh, 4Fh),
// rename (56h), and the date and time.  Each function returns 0 on success or
// the DOS error code.
#pragma once

#include <cstdint>

#define _A_NORMAL 0x00
#define _A_RDONLY 0x01
#define _A_HIDDEN 0x02
#define _A_SYSTEM 0x04
#define _A_VOLID 0x08
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20

// DOS error codes the stand-in reports.
#define DOSERR_INVALID_FUNCTION 0x01
#define DOSERR_FILE_NOT_FOUND 0x02
#define DOSERR_PATH_NOT_FOUND 0x03
#define DOSERR_TOO_MANY_OPEN_FILES 0x04
#define DOSERR_ACCESS_DENIED 0x05
#define DOSERR_INVALID_HANDLE 0x06
#define DOSERR_INSUFFICIENT_MEMORY 0x08
#define DOSERR_INVALID_DRIVE 0x0F
#define DOSERR_NOT_SAME_DEVICE 0x11
#define DOSERR_NO_MORE_FILES 0x12
#define DOSERR_WRITE_PROTECT 0x13
#define DOSERR_NOT_READY 0x15
#define DOSERR_READ_FAULT 0x1E
#define DOSERR_GENERAL_FAILURE 0x1F
#define DOSERR_DISK_FULL 0x27
#define DOSERR_FILE_EXISTS 0x50
#define DOSERR_FAIL_ON_INT24 0x53

// The directory-search record (DTA) of function 4Eh.
struct find_t {
    char reserved[21];  // the search state; find-next continues from it
    char attrib;
    std::uint16_t wr_time;
    std::uint16_t wr_date;
    std::int32_t size;
    char name[13];  // 8.3 name in upper case
};

unsigned _dos_findfirst(const char* path, unsigned attributes, struct find_t* fileInfo);
unsigned _dos_findnext(struct find_t* fileInfo);
unsigned _dos_getfileattr(const char* path, unsigned* attributes);
unsigned _dos_setfileattr(const char* path, unsigned attributes);
unsigned _dos_rename(const char* oldName, const char* newName);  // function 56h

struct dosdate_t {
    unsigned char day;
    unsigned char month;
    unsigned int year;
    unsigned char dayofweek;  // 0 is Sunday
};
struct dostime_t {
    unsigned char hour;
    unsigned char minute;
    unsigned char second;
    unsigned char hsecond;
};
void _dos_getdate(struct dosdate_t* date);
void _dos_gettime(struct dostime_t* time);
