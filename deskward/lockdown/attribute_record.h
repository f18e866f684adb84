// The record of the attributes that files had before the protection list
// changed them, so that lifting the list gives each file back what it had
// (read-only, hidden, system and archive) rather than clearing them all.
//
// ORVWARD.ATR in the program directory, protected like the product's files:
// one line per file or directory a lock changed, "attributes,PATH" with the
// former attributes in decimal.  The lock writes it whole before it changes a
// single attribute; the next lift gives every recorded path its attributes
// back and then empties the record.  An empty record stands on every machine
// this lock has run on, so a missing one tells a machine that the earlier
// version locked (which kept no record: its list is lifted as it did, to 0).
//
// What a cut can leave, and what the next lift does with it:
//   ORVWARD.AT$ being written, ORVWARD.ATR whole or empty: no attribute has
//     changed yet; AT$ is deleted and ATR used.
//   ORVWARD.AT$ whole, ORVWARD.ATR deleted (a cut before the rename): AT$ takes
//     the record's name and is used.
//   ORVWARD.AT$ cut short and no ORVWARD.ATR (a first lock cut while writing):
//     no attribute has changed yet either; its whole lines are used, and name
//     files whose attributes are still their own.
//   ORVWARD.ATR whole, attributes part applied or part given back: giving
//     back again is harmless, and the record is emptied only after it.
// A path recorded twice (a record kept from a lift that could not finish,
// with a new lock's lines before it) gets the older attributes: its later
// line is given back last.
#pragma once

#include "crt.h"
#include "deskward.h"
#include "lock_definition.h"

typedef struct tagATTRRECORD {
    crt::FILE* Output;  // the new record, being written
    BOOL Failed;        // a line could not be written
} ATTRRECORD;

// Opens the new record for writing.  FALSE when it cannot be made.
BOOL BeginAttributeRecord(ATTRRECORD* record);
// Writes the present attributes of a path, as the search that found it (or
// DOS, for a directory) reported them.
void RecordAttributes(ATTRRECORD* record, LPCSTR path, unsigned attributes);
// Adds what an earlier record still holds, closes the new record and gives it
// the record's name.  FALSE (nothing of the record changed) when any of it
// failed: the lock must then not change an attribute it could not give back.
BOOL EndAttributeRecord(ATTRRECORD* record);

// The lift: gives every recorded path its attributes back and empties the
// record.  FALSE when there is no record at all (the earlier version's lock,
// or a machine this lock never ran on).
BOOL GiveBackAttributes(void);
// Makes the empty record of a machine that has none.
void MakeEmptyAttributeRecord(void);
