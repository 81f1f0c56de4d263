/*
 * Keeps the registry as a JSON file of keys, each with its path and its typed values, loaded whole
 * into a Tree on every call. Reads call load() alone. Every change goes through update(), which
 * takes the lock file, loads, applies a lambda, and saves only when the lambda reports a change. A
 * Registry object holds just the file name and the folded path of its open key, so two objects on
 * one file share nothing but the file. Keys are matched by folded path and values by folded name,
 * while the stored spelling is the one first written.
 */
#include "platform/registry/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>

#include <functional>
#include <utility>

namespace {

// How long update() waits for another process's lock before it fails the change.
constexpr int kLockWaitMs = 10000;

// isInteger picks which of integer and text holds the data; name keeps the spelling written to the
// file.
struct Value {
    QString name;
    bool isInteger = false;
    quint32 integer = 0;
    QString text;
};

// path is the normalised spelling as written; the Tree's map key is its folded form.
struct Key {
    QString path;
    QMap<QString, Value> values; // by folded name
};

// The root is not stored: it always exists and holds no values of its own.
using Tree = QMap<QString, Key>; // by folded path

// Full case folding, so names that differ only in case, non-ASCII letters included, land on one
// map key.
QString fold(const QString& s) {
    return s.toCaseFolded();
}

QString normalise(const QString& key) {
    // Empty segments are dropped: "\SOFTWARE\\X\" becomes "SOFTWARE\X", and the root becomes the
    // empty string.
    return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
}

bool parseValue(const QJsonObject& o, Value& v) {
    v.name = o.value(QLatin1String("name")).toString();
    const QString type = o.value(QLatin1String("type")).toString();
    const QJsonValue data = o.value(QLatin1String("data"));
    if (type == QLatin1String("integer")) {
        const double d = data.toDouble(-1);
        // The range test runs before the cast, so no out-of-range double reaches it. The round
        // trip then rejects fractions: 3.5 casts to 3, and 3.0 differs from 3.5.
        if (!data.isDouble() || d < 0 || d > 4294967295.0 ||
            d != static_cast<double>(static_cast<quint32>(d)))
            return false;
        v.isInteger = true;
        v.integer = static_cast<quint32>(d);
        return true;
    }
    if (type == QLatin1String("text") && data.isString()) {
        v.text = data.toString();
        return true;
    }
    return false;
}

bool load(const QString& fileName, Tree& tree) {
    tree.clear();
    QFile file(fileName);
    // A missing store is an empty tree, so the first write creates the file; a blank file is read
    // the same way.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Any malformed part fails the whole load rather than being skipped, and update() then never
    // saves, so a damaged store is not overwritten with part of its content.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue keys = doc.object().value(QLatin1String("keys"));
    if (!keys.isArray())
        return false;
    for (const QJsonValue& k : keys.toArray()) {
        Key key;
        key.path = normalise(k.toObject().value(QLatin1String("path")).toString());
        if (key.path.isEmpty())
            return false;
        for (const QJsonValue& jv : k.toObject().value(QLatin1String("values")).toArray()) {
            Value v;
            if (!parseValue(jv.toObject(), v))
                return false;
            // Of two values whose names fold alike only the later is kept; keys with paths that
            // fold alike behave the same way.
            key.values.insert(fold(v.name), v);
        }
        tree.insert(fold(key.path), key);
    }
    return true;
}

bool save(const QString& fileName, const Tree& tree) {
    QJsonArray keys;
    // A QMap iterates in folded-key order, so the file lists keys and values sorted, whatever
    // order they were written in.
    for (const Key& key : tree) {
        QJsonArray values;
        for (const Value& v : key.values) {
            QJsonObject o;
            o.insert(QLatin1String("name"), v.name);
            o.insert(QLatin1String("type"), v.isInteger ? QLatin1String("integer") : QLatin1String("text"));
            o.insert(QLatin1String("data"),
                     v.isInteger ? QJsonValue(static_cast<double>(v.integer)) : QJsonValue(v.text));
            values.append(o);
        }
        QJsonObject k;
        k.insert(QLatin1String("path"), key.path);
        k.insert(QLatin1String("values"), values);
        keys.append(k);
    }
    QJsonObject root;
    root.insert(QLatin1String("keys"), keys);

    // QSaveFile renames on commit, so a reader sees either the old file or the new one, never a
    // partial write.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(root).toJson();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

enum class Edit { Failed, Unchanged, Changed };

// One read-modify-write of the store, serialised between processes by the lock file.
bool update(const QString& fileName, const std::function<Edit(Tree&)>& change) {
    // The folder must exist before the lock file can be made next to the store.
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath()))
        return false;
    QLockFile lock(fileName + QLatin1String(".lock"));
    // The lock is released when lock goes out of scope, on every return path below.
    if (!lock.tryLock(kLockWaitMs))
        return false;
    Tree tree;
    // Loading under the lock lets the lambda see the latest file, not a copy the caller read
    // before other processes wrote.
    if (!load(fileName, tree))
        return false;
    switch (change(tree)) {
    case Edit::Failed:
        return false;
    case Edit::Unchanged:
        return true;
    case Edit::Changed:
        return save(fileName, tree);
    }
    return false;
}

// keyPath must already be folded, as m_path is; only name is folded here.
const Value* findValue(const Tree& tree, const QString& keyPath, const QString& name) {
    const auto key = tree.constFind(keyPath);
    if (key == tree.constEnd())
        return nullptr;
    const auto value = key->values.constFind(fold(name));
    return value == key->values.constEnd() ? nullptr : &*value;
}

} // namespace

QString Registry::defaultFileName() {
    const QString named = qEnvironmentVariable("LINVARO_REGISTRY");
    if (!named.isEmpty())
        return named;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/linvaro/registry.json");
}

Registry::Registry(QString fileName) : m_fileName(std::move(fileName)) {}

bool Registry::openKey(const QString& key, bool canCreate) {
    // The previous key is closed first, so a failed open leaves no key current.
    closeKey();
    const QString path = normalise(key);
    // The root cannot hold values here, so it is not a key one can open.
    if (path.isEmpty())
        return false;
    const QString folded = fold(path);
    Tree tree;
    // This check runs without the lock. If another process creates the key in between, the lambda
    // finds it already present and returns Unchanged, which still succeeds.
    if (!load(m_fileName, tree))
        return false;
    if (!tree.contains(folded)) {
        if (!canCreate)
            return false;
        const bool created = update(m_fileName, [&](Tree& t) {
            // Each missing prefix is added in turn, spelled as requested: opening "A\B\C" on an
            // empty store adds "A", "A\B" and "A\B\C".
            const QStringList parts = path.split(QLatin1Char('\\'));
            Edit result = Edit::Unchanged;
            for (qsizetype n = 1; n <= parts.size(); ++n) {
                const QString p = parts.first(n).join(QLatin1Char('\\'));
                if (!t.contains(fold(p))) {
                    t.insert(fold(p), Key{p, {}});
                    result = Edit::Changed;
                }
            }
            return result;
        });
        if (!created)
            return false;
    }
    // Only the folded path is kept. Later calls look the key up again in a freshly loaded tree, so
    // a key deleted meanwhile makes them fail.
    m_path = folded;
    m_open = true;
    return true;
}

void Registry::closeKey() {
    m_open = false;
    m_path.clear();
}

bool Registry::valueExists(const QString& name) const {
    Tree tree;
    return m_open && load(m_fileName, tree) && findValue(tree, m_path, name);
}

std::optional<quint32> Registry::readInteger(const QString& name) const {
    Tree tree;
    if (!m_open || !load(m_fileName, tree))
        return std::nullopt;
    const Value* v = findValue(tree, m_path, name);
    if (!v || !v->isInteger)
        return std::nullopt;
    return v->integer;
}

std::optional<QString> Registry::readString(const QString& name) const {
    Tree tree;
    if (!m_open || !load(m_fileName, tree))
        return std::nullopt;
    const Value* v = findValue(tree, m_path, name);
    if (!v || v->isInteger)
        return std::nullopt;
    return v->text;
}

namespace {

bool writeValue(const QString& fileName, const QString& keyPath, const Value& value) {
    return update(fileName, [&](Tree& t) {
        const auto key = t.find(keyPath);
        if (key == t.end())
            return Edit::Failed;
        // If a value of that name exists, its stored spelling is kept and only the type and data
        // change: writing "count" over "Count" leaves the name "Count".
        Value stored = value;
        const auto existing = key->values.constFind(fold(value.name));
        if (existing != key->values.constEnd())
            stored.name = existing->name;
        key->values.insert(fold(value.name), stored);
        return Edit::Changed;
    });
}

} // namespace

bool Registry::writeInteger(const QString& name, quint32 value) {
    return m_open && writeValue(m_fileName, m_path, Value{name, true, value, {}});
}

bool Registry::writeString(const QString& name, const QString& value) {
    return m_open && writeValue(m_fileName, m_path, Value{name, false, 0, value});
}

bool Registry::deleteValue(const QString& name) {
    return m_open && update(m_fileName, [&](Tree& t) {
               const auto key = t.find(m_path);
               // A missing value is Failed rather than Unchanged, so the call answers false.
               if (key == t.end() || key->values.remove(fold(name)) == 0)
                   return Edit::Failed;
               return Edit::Changed;
           });
}

Registry::Claim Registry::claimInteger(const QString& name, quint32 value, quint32& data) {
    Claim claim = Claim::Failed;
    // claim and data are set inside the lambda, under the lock. data is assigned only in the
    // Written and FoundInteger branches; FoundText or a missing key leaves it as the caller passed
    // it.
    const bool done = m_open && update(m_fileName, [&](Tree& t) {
                          const auto key = t.find(m_path);
                          if (key == t.end())
                              return Edit::Failed;
                          const auto existing = key->values.constFind(fold(name));
                          if (existing == key->values.constEnd()) {
                              key->values.insert(fold(name), Value{name, true, value, {}});
                              claim = Claim::Written;
                              data = value;
                              return Edit::Changed;
                          }
                          if (existing->isInteger) {
                              claim = Claim::FoundInteger;
                              data = existing->integer;
                          } else {
                              claim = Claim::FoundText;
                          }
                          return Edit::Unchanged;
                      });
    // A save that fails after the Written branch still yields Failed, because done is then false.
    return done ? claim : Claim::Failed;
}

bool Registry::deleteIntegerIf(const QString& name, quint32 expected) {
    return m_open && update(m_fileName, [&](Tree& t) {
               const auto key = t.find(m_path);
               if (key == t.end())
                   return Edit::Failed;
               const auto value = key->values.constFind(fold(name));
               // A missing value, a text value or a different integer fails the call without
               // touching the store.
               if (value == key->values.constEnd() || !value->isInteger || value->integer != expected)
                   return Edit::Failed;
               key->values.erase(value);
               return Edit::Changed;
           });
}

bool Registry::deleteKey(const QString& key) {
    // Works on the file alone, with or without an open key. An open key that gets deleted stays
    // open, but its value calls then fail.
    const QString folded = fold(normalise(key));
    if (folded.isEmpty())
        return false;
    // The separator protects siblings: deleting "A\B" removes "A\B" and "A\B\C" but not "A\BC".
    const QString below = folded + QLatin1Char('\\');
    return update(m_fileName, [&](Tree& t) {
        const auto removed = t.removeIf(
            [&](const Tree::iterator& it) { return it.key() == folded || it.key().startsWith(below); });
        // When nothing matched, the key did not exist, and the call answers false.
        return removed > 0 ? Edit::Changed : Edit::Failed;
    });
}
