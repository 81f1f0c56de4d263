#pragma once

#include "platform/db/dataset.h"

#include <QString>

// Looks up the texts of the interface by translation id ("ID0024") in table Translate: one line
// per language in the row's memo. A missing table, row or language line gives an empty text.
class Translations {
public:
    explicit Translations(db::Table& Traducere) : m_table(Traducere) {}

    int LanguageIndex = 0;
    bool ForceRightToLeft = false;

    QString GetTranslation(const QString& sx);
    static QString DreaptaStanga(const QString& sx);

private:
    db::Table& m_table;
};
