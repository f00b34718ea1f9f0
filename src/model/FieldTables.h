#pragma once

// Field tables of the session records: every field in byte order with its
// packed offset and width, its kind, and the way to reach the C++ member, so
// that a stream writer and reader can lay out any record byte for byte
// (little-endian, no padding) without knowing the record.

#include "model/Records.h"

#include <cstddef>
#include <cstdint>

enum class FieldKind : uint8_t {
    Int32,      // int32_t (also colours)
    Int64,      // int64_t
    Double,     // double
    Bool,       // bool, one byte 0/1
    Char16,     // char16_t, 2 bytes
    String,     // QString, 4 bytes in the record
    DynArray,   // DynArray<T>, 4 bytes in the record; see FieldDesc::array
    ObjectRef,  // raw pointer, 4 bytes in the record
    Bytes,      // reserved or raw bytes: uint8_t[width]
    Record,     // embedded record; see FieldDesc::record
    Variant,    // QVariant, 16 bytes in the record
};

struct RecordTable;

// Type-erased access to one DynArray<T> member.
struct DynArrayOps {
    FieldKind elementKind;            // Int32, String or Record
    int32_t elementSize;              // packed width of one element
    const RecordTable* elementTable;  // for Record elements
    int32_t (*length)(const void* array);
    void (*setLength)(void* array, int32_t n);
    void* (*element)(void* array, int32_t index);
    // Sharing: the storage a handle refers to (none without), a handle made
    // to share another's storage, and a handle given a copy of its own.
    const void* (*storage)(const void* array);
    void (*share)(void* array, const void* from);
    void (*detach)(void* array);
};

struct FieldDesc {
    const char* name;          // member name; "ReservedNNN" / "ReservedTextNNN" for reserved spans
    int32_t offset;            // packed byte offset in the record
    int32_t width;             // packed width
    FieldKind kind;
    void* (*address)(void* record);  // address of the C++ member in a record
    const RecordTable* record;       // Record: the embedded record's table
    const DynArrayOps* array;        // DynArray: the element access

    bool isReserved() const;
    void* in(void* rec) const { return address(rec); }
    const void* in(const void* rec) const { return address(const_cast<void*>(rec)); }
};

struct RecordTable {
    const char* name;
    int32_t size;                  // packed size in bytes
    const FieldDesc* fields;
    int32_t fieldCount;
    // Holds a string, dynamic array or variant, directly or in an embedded record.
    bool managed;

    const FieldDesc* begin() const { return fields; }
    const FieldDesc* end() const { return fields + fieldCount; }
    const FieldDesc* find(const char* fieldName) const;
};

// A new storage of its own with copies of the elements, made also for an
// empty array that has storage, so that handles copied from the result share
// as handles of the source did (a whole session copied apart).
template <class T>
DynArray<T> CopyWithStorage(const DynArray<T>& array)
{
    if (!array.storageAddress())
        return {};
    return array.isEmpty() ? DynArray<T>::withStorage() : array.copy();
}

// The table of each record type.
template <class T>
const RecordTable& recordTable();

template <> const RecordTable& recordTable<TSectionTimes>();
template <> const RecordTable& recordTable<TCrossingInfo>();
template <> const RecordTable& recordTable<TLapTimes>();
template <> const RecordTable& recordTable<TStint>();
template <> const RecordTable& recordTable<TTeamDriver>();
template <> const RecordTable& recordTable<TTelemetryData>();
template <> const RecordTable& recordTable<TCompetitorInfo>();
template <> const RecordTable& recordTable<TValuePair>();
template <> const RecordTable& recordTable<TSessionInfo>();
template <> const RecordTable& recordTable<TSectionData>();
template <> const RecordTable& recordTable<TTimeLine>();
template <> const RecordTable& recordTable<TTrackData>();
template <> const RecordTable& recordTable<TFlagInfo>();
template <> const RecordTable& recordTable<ArrayOfTelemetryData>();
template <> const RecordTable& recordTable<TScoreboard>();
template <> const RecordTable& recordTable<TClassLeader>();
template <> const RecordTable& recordTable<TAnnouncements>();
template <> const RecordTable& recordTable<TLapInfo>();
template <> const RecordTable& recordTable<TLineCrossings>();
template <> const RecordTable& recordTable<TLapDetails>();
template <> const RecordTable& recordTable<THeatMap>();

// Every table above, for checks that walk them all.
const RecordTable* const* allRecordTables(int32_t& count);
