#pragma once

#include <QString>

#include <optional>

// A small persistent tree of keys holding named values, each a 32-bit integer or a text, kept in one
// file that several processes share. Key paths are absolute from the root ("\SOFTWARE\VizUdir" and
// "SOFTWARE\VizUdir\" name the same key); key and value names compare without regard to case and
// keep the spelling they were created with.
//
// Nothing is cached: every call reads the file again, so a value written by another process is
// seen at once. Every change is a read-modify-write under a lock file next to the store and is
// replaced atomically, so concurrent writers lose nothing and a reader never sees half a file.
// Failures answer false (or no value); a store file that exists but cannot be read or parsed is
// a failure for every call, never treated as empty.
class Registry {
public:
    // The file named by LINVARO_REGISTRY, else "linvaro/registry.json" in the user's
    // configuration folder.
    static QString defaultFileName();

    explicit Registry(QString fileName = defaultFileName());

    QString fileName() const { return m_fileName; }

    // Makes the key current. A missing key is created, with its missing parents, only when
    // canCreate is set.
    bool openKey(const QString& key, bool canCreate);
    void closeKey();
    bool hasOpenKey() const { return m_open; }

    // The value operations act on the current key and fail when there is none or when it has
    // been deleted meanwhile.
    bool valueExists(const QString& name) const;
    // No value when it is missing or holds the other kind of data.
    std::optional<quint32> readInteger(const QString& name) const;
    std::optional<QString> readString(const QString& name) const;
    bool writeInteger(const QString& name, quint32 value);
    bool writeString(const QString& name, const QString& value);
    // False when there was no such value.
    bool deleteValue(const QString& name);

    // What claimInteger found.
    enum class Claim { Failed, Written, FoundInteger, FoundText };
    // Reads the value and, when it is missing, writes the integer value into it, both in one step
    // under the store's lock: of several processes claiming one value at the same moment exactly
    // one writes it and the others find what it wrote. data receives the integer the value holds
    // afterwards (Written, FoundInteger).
    Claim claimInteger(const QString& name, quint32 value, quint32& data);
    // Deletes the value only while it holds the integer expected, in one step under the store's
    // lock; false when it is missing or holds anything else.
    bool deleteIntegerIf(const QString& name, quint32 expected);

    // Deletes the key with all its sub-keys and values; false when it did not exist. The root
    // cannot be deleted.
    bool deleteKey(const QString& key);

private:
    QString m_fileName;
    QString m_path; // folded path of the current key
    bool m_open = false;
};
