#pragma once

// JSON held in memory as a tree of heap values, written back as compact or
// indented text. Containers own what is stored in them; the three literals
// (null, false, true) are shared instances that releasing never destroys.
// The parser lives in JsonParser.h.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace lv {

// Every check and parse failure of the JSON classes raises this.
class EJsonError : public std::runtime_error {
public:
    explicit EJsonError(const QString& message);
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

class TJson;
class TJsonNull;
class TJsonFalse;
class TJsonTrue;
class TJsonNumber;
class TJsonString;
class TJsonArray;
class TJsonObject;

// Releases a value the way a container does: deletes it unless it is one of
// the shared literals; nil is ignored.
void ReleaseJson(TJson* value) noexcept;

struct JsonReleaser {
    void operator()(TJson* value) const noexcept { ReleaseJson(value); }
};
// An owned value: the root of a parse, or a clone.
using JsonPtr = std::unique_ptr<TJson, JsonReleaser>;

extern TJsonNull* const JsonNullValue;
extern TJsonFalse* const JsonFalseValue;
extern TJsonTrue* const JsonTrueValue;

// Whole numbers from SharedJsonNumberLow to SharedJsonNumberHigh (ids, counts
// and flags, most of what records hold) have shared instances too, which
// releasing never destroys: the parser hands them out in place of allocating
// a value each. Null for any other value, -0 among them.
inline constexpr int SharedJsonNumberLow = -64;
inline constexpr int SharedJsonNumberHigh = 4095;
TJsonNumber* SharedJsonNumber(int64_t value) noexcept;

class TJson {
public:
    TJson(const TJson&) = delete;
    TJson& operator=(const TJson&) = delete;

    virtual JsonPtr Clone() const = 0;

    virtual TJson* GetAt(int index) const;
    TJsonNull* GetNullAt(int index) const;
    TJsonFalse* GetFalseAt(int index) const;
    TJsonTrue* GetTrueAt(int index) const;
    TJsonObject* GetObjectAt(int index) const;
    TJsonString* GetStringAt(int index) const;
    TJsonArray* GetArrayAt(int index) const;
    TJsonNumber* GetNumberAt(int index) const;

    virtual TJson* GetItem(QStringView name) const;
    TJsonNull* GetNullItem(QStringView name) const;
    TJsonFalse* GetFalseItem(QStringView name) const;
    TJsonTrue* GetTrueItem(QStringView name) const;
    TJsonObject* GetObjectItem(QStringView name) const;
    TJsonString* GetStringItem(QStringView name) const;
    TJsonArray* GetArrayItem(QStringView name) const;
    TJsonNumber* GetNumberItem(QStringView name) const;

    virtual void SetAt(int index, const TJson* value);
    virtual void SetItem(QStringView name, const TJson* value);

    virtual void WriteCompact(QString& out) const = 0;
    virtual void WritePretty(QString& out, QChar indentChar, int indent, int step) const;

    virtual bool AsBoolean() const;
    virtual double AsDateTime() const;
    virtual int AsDateTimeOffset() const;
    virtual double AsNumber() const;
    virtual QString AsString() const;

    virtual bool IsArray() const { return false; }
    virtual bool IsBoolean() const { return false; }
    virtual bool IsDateTime() const { return false; }
    virtual bool IsLiteral() const { return false; }
    virtual bool IsNull() const { return false; }
    virtual bool IsNumber() const { return false; }
    virtual bool IsObject() const { return false; }
    virtual bool IsString() const { return false; }

    QString ToString(bool PrettyPrint = false, bool UseTabChar = false, int TabSize = 2) const;
    QByteArray ToUtf8(bool PrettyPrint = false, bool UseTabChar = false, int TabSize = 2) const;
    void ToUtf8File(const QString& FileName, bool PrettyPrint = false, bool UseTabChar = false,
                    int TabSize = 2) const;

protected:
    constexpr TJson() = default;
    // Values are released through ReleaseJson, never deleted directly.
    virtual ~TJson() = default;
    friend void ReleaseJson(TJson*) noexcept;
};

class TJsonLiteral : public TJson {
public:
    bool IsLiteral() const override { return true; }

protected:
    constexpr TJsonLiteral() = default;
};

class TJsonNull final : public TJsonLiteral {
public:
    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    bool IsNull() const override { return true; }

private:
    constexpr TJsonNull() = default;
    friend struct JsonLiteralStorage;
};

class TJsonFalse final : public TJsonLiteral {
public:
    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    bool AsBoolean() const override { return false; }
    bool IsBoolean() const override { return true; }

private:
    constexpr TJsonFalse() = default;
    friend struct JsonLiteralStorage;
};

class TJsonTrue final : public TJsonLiteral {
public:
    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    bool AsBoolean() const override { return true; }
    bool IsBoolean() const override { return true; }

private:
    constexpr TJsonTrue() = default;
    friend struct JsonLiteralStorage;
};

class TJsonNumber final : public TJson {
public:
    explicit constexpr TJsonNumber(double value) : FValue(value) {}
    double Value() const { return FValue; }

    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    double AsNumber() const override { return FValue; }
    bool IsNumber() const override { return true; }

private:
    double FValue;
};

class TJsonString final : public TJson {
public:
    explicit TJsonString(QString value) : FValue(std::move(value)) {}
    const QString& Value() const { return FValue; }
    // The date-time the text denotes and its zone offset in minutes; 0 for a
    // text that is no date-time.
    double DateTime() const;
    int DateTimeOffset() const;

    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    QString AsString() const override { return FValue; }
    double AsDateTime() const override;
    int AsDateTimeOffset() const override;
    bool IsDateTime() const override;
    bool IsString() const override { return true; }

private:
    QString FValue;
};

class TJsonArray final : public TJson {
public:
    explicit TJsonArray(int ElementCount = 0);
    ~TJsonArray() override;

    int ElementCount() const { return int(FElements.size()); }
    int GetElementCount() const { return ElementCount(); }
    void SetElementCount(int count);

    // Never nil: an empty slot reads as the shared null value.
    TJson* GetElement(int index) const;
    void SetElement(int index, const TJson* value) { SetJson(index, value); }
    TJson* GetAt(int index) const override { return GetElement(index); }
    void SetAt(int index, const TJson* value) override { SetJson(index, value); }

    void Delete(int index);
    void Swap(int index1, int index2);

    void AppendNull();
    void InsertNull(int index);
    void SetNull(int index);
    void AppendFalse();
    void InsertFalse(int index);
    void SetFalse(int index);
    void AppendTrue();
    void InsertTrue(int index);
    void SetTrue(int index);
    void AppendNumber(double value);
    void InsertNumber(int index, double value);
    void SetNumber(int index, double value);
    void AppendString(const QString& value);
    void InsertString(int index, const QString& value);
    void SetString(int index, const QString& value);
    void AppendDateTime(double value, int offset);
    void InsertDateTime(int index, double value, int offset);
    void SetDateTime(int index, double value, int offset);
    TJsonArray* AppendArray(int ElementCount = 0);
    TJsonArray* InsertArray(int index, int ElementCount = 0);
    TJsonArray* SetArray(int index, int ElementCount = 0);
    TJsonObject* AppendObject();
    TJsonObject* InsertObject(int index);
    TJsonObject* SetObject(int index);
    TJson* AppendJson(const TJson* value);
    TJson* InsertJson(int index, const TJson* value);
    TJson* SetJson(int index, const TJson* value);

    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    void WritePretty(QString& out, QChar indentChar, int indent, int step) const override;
    bool IsArray() const override { return true; }

private:
    friend class TJsonCustomParser;
    void CheckIndex(int index) const;
    TJson* DoAppend(TJson* value);
    TJson* DoInsert(int index, TJson* value);
    TJson* DoSet(int index, TJson* value);

    std::vector<TJson*> FElements;   // a slot may be nil
};

struct TJsonMember {
    QString FName;
    TJson* FValue = nullptr;   // may be nil: reads as the shared null value
};

class TJsonObject final : public TJson {
public:
    TJsonObject() = default;
    ~TJsonObject() override;

    int MemberCount() const { return int(FMembers.size()); }
    int GetMemberCount() const { return MemberCount(); }
    QString GetMemberName(int index) const;
    void SetMemberName(int index, const QString& name);
    // Never nil: a member without a value reads as the shared null value.
    TJson* GetMemberValue(int index) const;
    void SetMemberValue(int index, const TJson* value);
    // Nil when there is no member of that name.
    TJson* GetMember(QStringView name) const;
    void SetMember(QStringView name, const TJson* value) { SetJson(name, value); }
    // The last member of exactly that name (case-sensitive), or -1.
    int Find(QStringView name) const;

    TJson* GetItem(QStringView name) const override;
    void SetItem(QStringView name, const TJson* value) override { SetJson(name, value); }

    void Delete(int index);
    void Delete(QStringView name);
    void DeleteAll();

    void SetNull(QStringView name);
    void SetFalse(QStringView name);
    void SetTrue(QStringView name);
    void SetNumber(QStringView name, double value);
    void SetString(QStringView name, const QString& value);
    void SetDateTime(QStringView name, double value, int offset);
    TJsonArray* SetArray(QStringView name, int ElementCount = 0);
    TJsonObject* SetObject(QStringView name);
    TJson* SetJson(QStringView name, const TJson* value);

    JsonPtr Clone() const override;
    void WriteCompact(QString& out) const override;
    void WritePretty(QString& out, QChar indentChar, int indent, int step) const override;
    bool IsObject() const override { return true; }

private:
    friend class TJsonCustomParser;
    void CheckIndex(int index) const;
    TJson* Store(QStringView name, TJson* value);
    void AppendMember(QString name, TJson* value);

    // The vector's capacity is the member capacity: 16, then doubling.
    std::vector<TJsonMember> FMembers;
};

// General number format with at most 15 significant digits and "." whatever
// the locale; fixed notation for exponents -3..15, else "dE-n" style.
// NaN and infinities are no JSON: they are written as null.
QString FormatJsonNumber(double value);
void AppendJsonNumber(QString& out, double value);
// A quoted JSON string with the escapes the writer uses.
void WriteQuotedString(QString& out, QStringView text);

// "yyyy-mm-ddThh:nn:ss[.fff](Z|±hh:nn)" → wall-clock date-time (days since
// 30 December 1899) and zone offset in minutes, which is not applied.
bool TryParseIsoDateTime(QStringView text, double& dateTime, int& offset);
QString FormatIsoDateTime(double value, int offset);

} // namespace lv
