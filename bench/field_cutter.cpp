// Measures the feed field cutter over generated feed-like records: every field
// of every record is cut off with NextCsvFieldAnsi at the "¦" byte, as the
// record handlers do. Prints name<TAB>value<TAB>unit lines.

#include "util/TextUtils.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Lcg
{
    uint64_t state = 0x2545F4914F6CDD1DULL;
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(state >> 33);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

void appendHex(QByteArray& out, uint32_t value)
{
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%X", value);
    out.append(buf, n);
}

// One record of a few kinds the feed sends: timing with many hex fields,
// identification with names (some quoted and holding the separator), and short
// status records; CR LF is cut off by the decoder before the fields.
QByteArray makeRecord(Lcg& rng)
{
    static const char* const kNames[] = {"Ana de la Ronda", "Piet van Loon", "Tom Brook JR", "Ren\xE9 Dupr\xE9",
                                         "Luis De Vera Jr"};
    QByteArray r;
    const char sep = kFeedFieldSeparator;
    switch (rng.below(3)) {
    case 0: // timing: 20 fields
        r.append("$L");
        for (int i = 0; i < 19; ++i) {
            r.append(sep);
            appendHex(r, rng.next() & 0xFFFFFF);
        }
        break;
    case 1: // identification: 10 fields with text
        r.append("$A");
        r.append(sep);
        appendHex(r, rng.below(100));
        r.append(sep);
        r.append(kNames[rng.below(5)]);
        r.append(sep);
        if (rng.below(2) == 0) {
            r.append("\"Team ");
            r.append(sep);
            r.append(" Racing\"");
        } else {
            r.append("Team Racing");
        }
        for (int i = 0; i < 6; ++i) {
            r.append(sep);
            appendHex(r, rng.next() & 0xFFFF);
        }
        break;
    default: // status: 6 fields, the last one empty
        r.append("$F");
        for (int i = 0; i < 4; ++i) {
            r.append(sep);
            appendHex(r, rng.next() & 0xFFF);
        }
        r.append(sep);
        break;
    }
    return r;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    const long records = argc > 1 ? std::atol(argv[1]) : 3000000;
    constexpr int kDistinct = 20000;

    Lcg rng;
    std::vector<QByteArray> pool;
    pool.reserve(kDistinct);
    uint64_t poolBytes = 0;
    for (int i = 0; i < kDistinct; ++i) {
        pool.push_back(makeRecord(rng));
        poolBytes += uint64_t(pool.back().size());
    }

    // Cutting only: the fields stay views into the record.
    uint64_t fields = 0;
    uint64_t bytes = 0;
    uint64_t checksum = 0;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < records; ++i) {
        const QByteArray& record = pool[size_t(i % kDistinct)];
        QByteArrayView rest(record);
        bytes += uint64_t(record.size());
        while (!rest.isEmpty()) {
            const QByteArrayView field = NextCsvFieldAnsi(kFeedFieldSeparator, rest);
            checksum += uint64_t(field.size());
            ++fields;
        }
    }
    const double cutSeconds = secondsSince(start);

    // Cutting plus turning every field into a QString, as a handler that
    // keeps all its texts would.
    start = std::chrono::steady_clock::now();
    uint64_t kept = 0;
    for (long i = 0; i < records; ++i) {
        QByteArrayView rest(pool[size_t(i % kDistinct)]);
        while (!rest.isEmpty())
            kept += uint64_t(AnsiToString(NextCsvFieldAnsi(kFeedFieldSeparator, rest)).size());
    }
    const double keepSeconds = secondsSince(start);

    std::printf("field_cutter_records\t%ld\trecords\n", records);
    std::printf("field_cutter_fields\t%llu\tfields\n", static_cast<unsigned long long>(fields));
    std::printf("field_cutter_avg_record\t%.1f\tbytes\n", double(poolBytes) / kDistinct);
    std::printf("field_cutter_rate\t%.0f\trecords/s\n", double(records) / cutSeconds);
    std::printf("field_cutter_per_field\t%.2f\tns\n", cutSeconds * 1e9 / double(fields));
    std::printf("field_cutter_throughput\t%.0f\tMB/s\n", double(bytes) / cutSeconds / 1e6);
    std::printf("field_cutter_to_qstring_rate\t%.0f\trecords/s\n", double(records) / keepSeconds);
    std::printf("field_cutter_to_qstring_per_field\t%.2f\tns\n", keepSeconds * 1e9 / double(fields));
    // Printed so that the work cannot be optimised away.
    std::printf("field_cutter_checksum\t%llu\tbytes\n", static_cast<unsigned long long>(checksum + kept % 2));
    return 0;
}
