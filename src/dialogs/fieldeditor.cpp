/*
 * Builds a scrolling panel of generated title labels, editors and buttons for the fields of a
 * dataset, laid out by a chosen style. Each field's settings live as text in parallel string lists
 * that share one index with Campuri, the lower-case field names. setField picks the current field
 * and loads its entries into members; each setCf_ setter writes the member and that field's list
 * entry, then either updates the live control or rebuilds everything through RefreshField.
 * Controls are found by name, the field name plus "camp", "titlu" or "buton". A FieldLink binds
 * each editor to its field, and a button click calls the event matching the field's kind.
 */
#include "dialogs/fieldeditor.h"

#include "core/logging.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDoubleValidator>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>

namespace {

// The flag lists hold these texts; any other text reads as false.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
// Ends every item in a packed item string.
const QString kItemEnd = QStringLiteral("@@");

QString truth(bool on) {
    return on ? kTrue : kFalse;
}

// An index outside the list gives a null string, so a short list reads as false, 0 or empty.
QString entry(const QStringList& list, int i) {
    return i >= 0 && i < list.size() ? list.at(i) : QString();
}

bool isTrue(const QStringList& list, int i) {
    return entry(list, i) == kTrue;
}

// Text that is not a number gives 0.
int number(const QStringList& list, int i) {
    return entry(list, i).trimmed().toInt();
}

// Pads with empty strings first: writing index 5 into a 3-entry list adds two empty entries.
void setEntry(QStringList& list, int i, const QString& value) {
    while (list.size() <= i)
        list.append(QString());
    list[i] = value;
}

// Memos and blobs get a button and no editor by default.
bool opensByButton(db::FieldKind kind) {
    return kind == db::FieldKind::Memo || kind == db::FieldKind::Blob;
}

TFieldEditor::TTypeEdit defaultKind(db::FieldKind kind) {
    switch (kind) {
    case db::FieldKind::Boolean:
        return TFieldEditor::ft_Boolean;
    case db::FieldKind::Blob:
        return TFieldEditor::ft_Graphic;
    case db::FieldKind::Memo:
        return TFieldEditor::ft_Memo;
    default:
        return TFieldEditor::ft_Edit;
    }
}

// Only text followed by the marker becomes an item: "a@@b@@" gives [a, b], "a@@b" gives [a], and
// the default " " gives no items.
QStringList itemsOf(const QString& packed) {
    QStringList items;
    QString rest = packed;
    for (int end = int(rest.indexOf(kItemEnd)); end >= 0; end = int(rest.indexOf(kItemEnd))) {
        items.append(rest.left(end));
        rest.remove(0, end + kItemEnd.size());
    }
    return items;
}

// Every item gets the marker, so itemsOf reads the list back as long as no item contains the
// marker itself.
QString packItems(const QStringList& items) {
    QString packed;
    for (const QString& item : items)
        packed += item + kItemEnd;
    return packed;
}

// The style sheet is replaced as a whole, so any other style on the edit is lost. A null character
// switches masking off.
void maskWith(QLineEdit* edit, QChar c) {
    if (c.isNull()) {
        edit->setEchoMode(QLineEdit::Normal);
        edit->setStyleSheet(QString());
    } else {
        // The style property takes the character as its code number.
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: %1; }").arg(c.unicode()));
        edit->setEchoMode(QLineEdit::Password);
    }
}

// Any style other than the horizontal, vertical or both values turns both bars off.
void setScrollBars(QAbstractScrollArea* area, TFieldEditor::TScrollStyle s) {
    const bool h = s == TFieldEditor::ssHorizontal || s == TFieldEditor::ssBoth;
    const bool v = s == TFieldEditor::ssVertical || s == TFieldEditor::ssBoth;
    area->setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(v ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

// Binds one generated editor to a field of the panel's dataset: it shows the field's value in
// the current row, and a change the user makes puts the row in edit (an empty dataset gets a new
// row) and writes the value into it. A read-only editor takes back what the user changed.
class FieldLink : public QObject {
public:
    // Parented to the editor, so the link is deleted with it. Without a dataset nothing is
    // connected, and the editor keeps whatever it was given.
    FieldLink(QWidget* editor, db::Dataset* ds, const QString& field, TFieldEditor::TTypeEdit kind)
        : QObject(editor), m_editor(editor), m_ds(ds), m_field(field), m_kind(kind) {
        if (!ds)
            return;
        for (auto signal :
             {&db::Dataset::currentChanged, &db::Dataset::dataChanged, &db::Dataset::stateChanged})
            connect(ds, signal, this, &FieldLink::show);
        connect(ds, &db::Dataset::activeChanged, this, &FieldLink::show);
    }

    // Returns the first link among the editor's children, or nullptr for a control that was not
    // generated with one.
    static FieldLink* of(QWidget* editor) {
        for (QObject* child : editor->children())
            if (auto* link = dynamic_cast<FieldLink*>(child))
                return link;
        return nullptr;
    }

    // While set, a user change is undone by show instead of being stored.
    bool readOnly = false;

    // Setting an editor's content can emit its change signal, which calls writeText; m_busy stops
    // that from writing the value back. The guard also blocks the dataset's signals while write is
    // storing a value.
    void show() {
        if (m_busy)
            return;
        m_busy = true;
        const QVariant v = value();
        const QString text = v.isNull() ? QString() : db::displayText(fieldDef(), v);
        switch (m_kind) {
        case TFieldEditor::ft_Edit:
            static_cast<QLineEdit*>(m_editor)->setText(text);
            break;
        case TFieldEditor::ft_ComboBox: {
            auto* combo = static_cast<QComboBox*>(m_editor);
            // A text missing from the list gives index -1 and clears the selection.
            combo->setCurrentIndex(combo->findText(text));
            if (combo->isEditable())
                combo->setEditText(text);
            break;
        }
        case TFieldEditor::ft_ListBox: {
            auto* list = static_cast<QListWidget*>(m_editor);
            const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
            list->setCurrentRow(found.isEmpty() ? -1 : list->row(found.first()));
            break;
        }
        case TFieldEditor::ft_RadioGroup: {
            auto* group = m_editor->findChild<QButtonGroup*>();
            // Exclusivity is dropped for the loop so every button can be unchecked when none
            // matches the value.
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons())
                b->setChecked(b->text() == text);
            group->setExclusive(true);
            break;
        }
        case TFieldEditor::ft_Graphic: {
            QPixmap picture;
            // A null value or data that does not load leaves an empty picture.
            if (!v.isNull())
                picture.loadFromData(v.toByteArray());
            static_cast<QLabel*>(m_editor)->setPixmap(picture);
            break;
        }
        case TFieldEditor::ft_Memo:
            static_cast<QPlainTextEdit*>(m_editor)->setPlainText(text);
            break;
        case TFieldEditor::ft_RichText:
            static_cast<QTextEdit*>(m_editor)->setText(text);
            break;
        case TFieldEditor::ft_Boolean:
            // A Boolean field uses its value; any other field counts as checked when its text is
            // "true" in any case, which matches the "True" the check box writes.
            static_cast<QCheckBox*>(m_editor)->setChecked(
                fieldDef().kind == db::FieldKind::Boolean ? v.toBool()
                                                          : text.compare(kTrue, Qt::CaseInsensitive) == 0);
            break;
        case TFieldEditor::ft_Text:
            static_cast<QLabel*>(m_editor)->setText(text);
            break;
        }
        m_busy = false;
    }

    // A text typed or chosen by the user, as the field's value.
    void writeText(const QString& text) {
        if (m_busy)
            return;
        write(valueOf(text));
    }

    // When the dataset is browsing, an empty dataset gets a new row and any other dataset puts its
    // current row in edit; a row already being edited or inserted takes the value directly.
    void write(const QVariant& v) {
        if (m_busy)
            return;
        // The editor is set back to the stored value, which undoes the user's change.
        if (readOnly || !m_ds || !m_ds->active()) {
            show();
            return;
        }
        m_busy = true;
        try {
            if (m_ds->state() == db::Dataset::State::Browse) {
                if (m_ds->recordCount() == 0)
                    m_ds->append();
                else
                    m_ds->edit();
            }
            m_ds->setValue(m_field, v);
            m_busy = false;
        } catch (const db::DbError&) {
            qCWarning(lcStorage) << "Cannot write field" << m_field << "-" << currentErrorText();
            m_busy = false;
            show();
        }
    }

    // With no dataset or an unknown field this gives a default FieldDef, whose kind sends valueOf
    // and the editors down their generic branches.
    db::FieldDef fieldDef() const {
        if (m_ds) {
            const int i = m_ds->fieldIndex(m_field);
            if (i >= 0)
                return m_ds->fieldDefs().at(i);
        }
        return db::FieldDef{};
    }

private:
    // An inactive dataset or a read error gives a null value, which the editors show as empty.
    QVariant value() const {
        if (!m_ds || !m_ds->active())
            return {};
        try {
            return m_ds->value(m_field);
        } catch (const db::DbError&) {
            qCWarning(lcStorage) << "Cannot read field" << m_field << "-" << currentErrorText();
            return {};
        }
    }

    // A text that does not read as the field's kind leaves the field empty.
    QVariant valueOf(const QString& text) const {
        bool ok = true;
        QVariant v;
        switch (fieldDef().kind) {
        case db::FieldKind::Integer:
            v = text.toInt(&ok);
            break;
        case db::FieldKind::Float:
            v = text.toDouble(&ok);
            break;
        case db::FieldKind::Date:
            v = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            ok = v.toDate().isValid();
            break;
        case db::FieldKind::Time:
            v = QTime::fromString(text, QStringLiteral("hh:mm:ss"));
            ok = v.toTime().isValid();
            break;
        case db::FieldKind::DateTime:
            v = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            ok = v.toDateTime().isValid();
            break;
        default:
            return text;
        }
        return ok ? v : QVariant();
    }

    QWidget* m_editor;
    QPointer<db::Dataset> m_ds;
    QString m_field;
    TFieldEditor::TTypeEdit m_kind;
    bool m_busy = false;
};

// The editors are told apart by their class, whatever the settings say by now.
void setReadOnly(QWidget* editor, bool on) {
    if (FieldLink* link = FieldLink::of(editor))
        link->readOnly = on;
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->setReadOnly(on);
    else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor))
        memo->setReadOnly(on);
    else if (auto* rich = qobject_cast<QTextEdit*>(editor))
        rich->setReadOnly(on);
    else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->isEditable())
        combo->lineEdit()->setReadOnly(on);
}

// A combo box that lets the user type gets a new line edit, bound to the field like the list.
void setComboFixed(QComboBox* combo, bool fixed) {
    if (combo->isEditable() != fixed)
        return;
    const QString text = combo->currentText();
    combo->setEditable(!fixed);
    if (!fixed) {
        combo->setEditText(text);
        if (FieldLink* link = FieldLink::of(combo)) {
            // The new line edit is bound with textEdited, so only typing writes to the field, and
            // it copies the link's read-only flag.
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, link,
                             [link](const QString& t) { link->writeText(t); });
            combo->lineEdit()->setReadOnly(link->readOnly);
        }
    }
}

void setItems(QWidget* editor, const QStringList& items) {
    // The old text is chosen again if it is among the new items; otherwise the index becomes -1.
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString text = combo->currentText();
        combo->clear();
        combo->addItems(items);
        combo->setCurrentIndex(int(items.indexOf(text)));
        if (combo->isEditable())
            combo->setEditText(text);
    } else if (auto* list = qobject_cast<QListWidget*>(editor)) {
        list->clear();
        list->addItems(items);
    } else if (auto* group = editor->findChild<QButtonGroup*>()) {
        // Old buttons are deleted before the new ones are added to both the button group and the
        // group box layout.
        for (QAbstractButton* b : group->buttons())
            delete b;
        for (const QString& item : items) {
            auto* b = new QRadioButton(item, editor);
            group->addButton(b);
            editor->layout()->addWidget(b);
            b->show();
        }
    }
    // Selects the stored value again among the new items.
    if (FieldLink* link = FieldLink::of(editor))
        link->show();
}

} // namespace

// The content widget is not resized by the scroll area; fitContent gives it its size.
TFieldEditor::TFieldEditor(QWidget* parent) : QScrollArea(parent) {
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("FieldEditorContent"));
    setWidget(m_content);
    setWidgetResizable(false);
    // Controls are looked up under the panel itself until setDesignMode says otherwise.
    m_parinte = this;
    m_titleFont = font();
}

// Compares without case because Campuri holds lower-case names while m_field holds the name as
// given.
int TFieldEditor::currentIndex() const {
    for (int i = 0; i < Campuri.size(); ++i)
        if (Campuri.at(i).compare(m_field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Searches all descendants of m_parinte; an empty field name gives nullptr.
QWidget* TFieldEditor::control(const QString& field, const char* suffix) const {
    if (field.isEmpty() || !m_parinte)
        return nullptr;
    return m_parinte->findChild<QWidget*>(field + QLatin1String(suffix));
}

// Uses the field's display width when positive, else a String field's size, else 10; a String of
// size 30 with no display width gives 30.
int TFieldEditor::displayWidthOf(int i) const {
    if (!m_dataSource)
        return 0;
    const int fi = m_dataSource->fieldIndex(entry(Campuri, i));
    if (fi < 0)
        return 0;
    const db::FieldDef& f = m_dataSource->fieldDefs().at(fi);
    if (f.displayWidth > 0)
        return f.displayWidth;
    return f.kind == db::FieldKind::String && f.size > 0 ? f.size : 10;
}

// Returns width and height. fitted is the width left beside the button and its 5-pixel gap. The 18
// taken from m_maxFieldVer is the 13-pixel title plus its 5-pixel gap.
QPair<int, int> TFieldEditor::kindSize(TTypeEdit kind, int displayWidth, int button) const {
    const int fitted = m_maxFieldHor - button - 5;
    switch (kind) {
    case ft_ListBox:
        return {button + 117 > m_maxFieldHor ? fitted : 121, m_maxFieldVer < 139 ? m_maxFieldVer - 18 : 112};
    case ft_RadioGroup:
        return {button + 110 > m_maxFieldHor ? fitted : 185, m_maxFieldVer < 203 ? m_maxFieldVer - 18 : 105};
    case ft_Graphic:
        return {button + 110 > m_maxFieldHor ? fitted : 105, m_maxFieldVer < 123 ? m_maxFieldVer - 18 : 105};
    case ft_Memo:
    case ft_RichText:
        return {button + 101 > m_maxFieldHor ? fitted : 185, m_maxFieldVer < 203 ? m_maxFieldVer - 18 : 96};
    default: {
        // Six pixels per character: a display width of 30 with a 40-pixel button gives 180, and if
        // m_maxFieldHor were 200 the sum 225 would be too wide, so the width becomes 155.
        const int width = displayWidth * 6;
        return {width + button + 5 > m_maxFieldHor ? fitted : width, 21};
    }
    }
}

// Appends one entry per field to every list, in field order, so the lists stay aligned with
// Campuri, which must be filled before this because displayWidthOf reads it. Memo and Blob fields
// start with only a button, other fields with only an editor, and a field that is not visible
// starts with neither.
void TFieldEditor::InitFieldSettings(const QList<db::FieldDef>& fields) {
    for (int i = 0; i < fields.size(); ++i) {
        const db::FieldDef& f = fields.at(i);
        const bool byButton = opensByButton(f.kind);
        const TTypeEdit kind = defaultKind(f.kind);
        const QPair<int, int> size = kindSize(kind, displayWidthOf(i), 40);
        CampVizibil.append(truth(f.visible && !byButton));
        CampParola.append(kFalse);
        ButonVizibil.append(truth(f.visible && byButton));
        LungimeButon.append(QStringLiteral("40"));
        NumeButon.append(byButton ? QStringLiteral("Memo") : QStringLiteral("Edit"));
        NumaiCitire.append(truth(f.readOnly));
        ListaFixa.append(kFalse);
        TipCamp.append(QString::number(kind));
        XCamp.append(QString::number(size.first));
        YCamp.append(QString::number(size.second));
        TitluCamp.append(f.label.isEmpty() ? f.name : f.label);
        ItemsCamp.append(QStringLiteral(" "));
    }
}

void TFieldEditor::setDataSource(db::Dataset* ds) {
    // Old controls must go before the lists are cleared, because DeleteField finds them through
    // the names in Campuri.
    DeleteField();
    if (m_dataSource)
        disconnect(m_dataSource, &QObject::destroyed, this, nullptr);
    m_dataSource = ds;
    for (QStringList* list :
         {&m_items, &Campuri, &CampVizibil, &CampParola, &ButonVizibil, &LungimeButon, &NumeButon,
          &NumaiCitire, &ListaFixa, &TipCamp, &XCamp, &YCamp, &TitluCamp, &ItemsCamp})
        list->clear();
    if (ds) {
        connect(ds, &QObject::destroyed, this, [this] { setDataSource(nullptr); });
        for (const db::FieldDef& f : ds->fieldDefs())
            Campuri.append(f.name.toLower());
        InitFieldSettings(ds->fieldDefs());
    }
    // The current field is kept only when the new dataset has a field of that name.
    if (currentIndex() < 0)
        m_field.clear();
    if (m_refresh)
        RefreshField();
}

// Loads the field's entries into the members. For an unknown name the defaults apply, though
// m_fixList and m_titleField keep their previous values.
void TFieldEditor::setField(const QString& name) {
    m_field = name;
    const int i = currentIndex();
    if (i >= 0) {
        m_nameButton = entry(NumeButon, i);
        m_passwordField = isTrue(CampParola, i);
        m_readOnly = isTrue(NumaiCitire, i);
        m_fixList = isTrue(ListaFixa, i);
        m_visibleButton = isTrue(ButonVizibil, i);
        m_visibleField = isTrue(CampVizibil, i);
        m_widthButton = number(LungimeButon, i);
        m_typeEdit = TTypeEdit(number(TipCamp, i));
        m_heightField = number(YCamp, i);
        m_widthField = number(XCamp, i);
        m_titleField = entry(TitluCamp, i);
        m_items = itemsOf(entry(ItemsCamp, i));
    } else {
        m_nameButton = QStringLiteral("Edit");
        m_passwordField = false;
        m_readOnly = false;
        m_visibleButton = true;
        m_visibleField = true;
        m_widthButton = 40;
        m_widthField = 0;
        m_heightField = 0;
        m_typeEdit = ft_Edit;
        m_items.clear();
    }
}

// Each setter first sets its member, so with no current field only the member changes. Only the
// list-like editors are refilled in place.
void TFieldEditor::setCf_Items(const QStringList& items) {
    m_items = items;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(ItemsCamp, i, packItems(items));
    QWidget* editor = control(Campuri.at(i), "camp");
    if (m_refresh && editor &&
        (m_typeEdit == ft_ComboBox || m_typeEdit == ft_ListBox || m_typeEdit == ft_RadioGroup))
        setItems(editor, items);
}

void TFieldEditor::setCf_NameButton(const QString& caption) {
    m_nameButton = caption;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(NumeButon, i, caption);
    if (auto* button = qobject_cast<QPushButton*>(control(Campuri.at(i), "buton")))
        button->setText(caption);
}

void TFieldEditor::setCf_PasswordField(bool on) {
    m_passwordField = on;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(CampParola, i, truth(on));
    // The mask changes in place only for a plain line edit; other kinds read the flag when they
    // are next built.
    if (m_refresh && m_typeEdit == ft_Edit)
        if (auto* edit = qobject_cast<QLineEdit*>(control(Campuri.at(i), "camp")))
            maskWith(edit, on ? m_passwordChar : QChar());
}

void TFieldEditor::setCf_TitleField(const QString& title) {
    m_titleField = title;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(TitluCamp, i, title);
    if (auto* label = qobject_cast<QLabel*>(control(Campuri.at(i), "titlu")))
        label->setText(title);
}

// A check box takes the new state at once as well.
void TFieldEditor::setCf_ReadOnly(bool on) {
    m_readOnly = on;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(NumaiCitire, i, truth(on));
    QWidget* editor = control(Campuri.at(i), "camp");
    if (m_refresh && editor && m_typeEdit <= ft_Boolean)
        setReadOnly(editor, on);
}

void TFieldEditor::setCf_FixList(bool on) {
    m_fixList = on;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(ListaFixa, i, truth(on));
    if (m_refresh && m_typeEdit == ft_ComboBox)
        if (auto* combo = qobject_cast<QComboBox*>(control(Campuri.at(i), "camp")))
            setComboFixed(combo, on);
}

// Choosing a kind overwrites any custom width and height with that kind's default size, measured
// against the current button width.
void TFieldEditor::setCf_TypeEdit(TTypeEdit kind) {
    m_typeEdit = kind;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(TipCamp, i, QString::number(kind));
    const QPair<int, int> size = kindSize(kind, displayWidthOf(i), m_widthButton);
    setEntry(XCamp, i, QString::number(size.first));
    setEntry(YCamp, i, QString::number(size.second));
    m_widthField = size.first;
    m_heightField = size.second;
    if (m_refresh)
        RefreshField();
}

void TFieldEditor::setCf_VisibleButton(bool on) {
    m_visibleButton = on;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(ButonVizibil, i, truth(on));
    if (m_refresh)
        RefreshField();
}

void TFieldEditor::setCf_VisibleField(bool on) {
    m_visibleField = on;
    const int i = currentIndex();
    if (i < 0)
        return;
    setEntry(CampVizibil, i, truth(on));
    if (m_refresh)
        RefreshField();
}

// The button is shrunk to fit the panel: if m_maxFieldHor were 300 with a 200-pixel field, a
// 120-pixel button (325 with the gap) would become 95.
void TFieldEditor::setCf_WidthButton(int width) {
    m_widthButton = width;
    const int i = currentIndex();
    if (i < 0)
        return;
    if (width + m_widthField + 5 > m_maxFieldHor)
        m_widthButton = m_maxFieldHor - m_widthField - 5;
    setEntry(LungimeButon, i, QString::number(m_widthButton));
    if (m_refresh)
        RefreshField();
}

void TFieldEditor::setCf_WidthField(int width) {
    m_widthField = width;
    const int i = currentIndex();
    if (i < 0)
        return;
    if (width + m_widthButton + 5 > m_maxFieldHor)
        m_widthField = m_maxFieldHor - m_widthButton - 5;
    setEntry(XCamp, i, QString::number(m_widthField));
    if (m_refresh)
        RefreshField();
}

// Leaves the 18 pixels the title and its gap take above the editor.
void TFieldEditor::setCf_HeightField(int height) {
    m_heightField = height;
    const int i = currentIndex();
    if (i < 0)
        return;
    if (height + 18 > m_maxFieldVer)
        m_heightField = m_maxFieldVer - 18;
    setEntry(YCamp, i, QString::number(m_heightField));
    if (m_refresh)
        RefreshField();
}

// Turning the flag off leaves the present controls as they are until it is turned on again.
void TFieldEditor::setCf_Refresh(bool on) {
    m_refresh = on;
    if (on)
        RefreshField();
}

// Controls are deleted before m_parinte changes, because control() looks them up under m_parinte
// and could not find them afterwards.
void TFieldEditor::setDesignMode(TDesignMode mode) {
    DeleteField();
    m_designMode = mode;
    // Without a parent the panel keeps its controls itself.
    m_parinte = mode == Manual && parentWidget() ? parentWidget() : static_cast<QWidget*>(this);
    RefreshField();
}

void TFieldEditor::setDesignStile(TDesignStile stile) {
    m_designStile = stile;
    if (m_refresh)
        RefreshField();
}

// A null character falls back to '*'. Line edits already built keep their old mask until they are
// rebuilt.
void TFieldEditor::setPasswordChar(QChar c) {
    m_passwordChar = c.isNull() ? QLatin1Char('*') : c;
}

// Changes only the memo and rich text editors that exist now; editors built later read
// m_scrollBars when they are created.
void TFieldEditor::setScrollBarField(TScrollStyle s) {
    m_scrollBars = s;
    for (int i = 0; i < Campuri.size(); ++i) {
        const int kind = number(TipCamp, i);
        if (kind == ft_Memo || kind == ft_RichText)
            if (auto* area = qobject_cast<QAbstractScrollArea*>(control(Campuri.at(i), "camp")))
                setScrollBars(area, s);
    }
}

// Titles built later take m_titleAlign in RefreshField.
void TFieldEditor::setTitleAlign(Qt::Alignment a) {
    m_titleAlign = a;
    for (const QString& f : std::as_const(Campuri))
        if (auto* label = qobject_cast<QLabel*>(control(f, "titlu")))
            label->setAlignment(a | Qt::AlignVCenter);
}

void TFieldEditor::setTitleFont(const QFont& f) {
    m_titleFont = f;
    for (const QString& name : std::as_const(Campuri))
        if (QWidget* label = control(name, "titlu"))
            label->setFont(f);
}

// A control may be freed from inside its own signal (a button whose event handler changes the
// settings), so it leaves at once by name and sight and is deleted once the event is over.
void TFieldEditor::DeleteField() {
    // Clearing the name keeps control() from finding a dying widget, and keeps it apart from the
    // new control of the same name that RefreshField builds next.
    for (const QString& f : std::as_const(Campuri)) {
        for (const char* suffix : {"camp", "titlu", "buton"}) {
            if (QWidget* w = control(f, suffix)) {
                w->setObjectName(QString());
                w->hide();
                w->deleteLater();
            }
        }
    }
}

// Returns nullptr when the kind entry is not a number between ft_Edit and ft_Text; RefreshField
// then leaves no room for an editor.
QWidget* TFieldEditor::createEditor(int i, int x, int y) {
    const QString f = Campuri.at(i);
    bool ok = false;
    const int kind = entry(TipCamp, i).trimmed().toInt(&ok);
    if (!ok || kind < ft_Edit || kind > ft_Text)
        return nullptr;
    const QString title = entry(TitluCamp, i);
    QWidget* editor = nullptr;
    QLineEdit* edit = nullptr;
    switch (TTypeEdit(kind)) {
    case ft_Edit:
        // The field name stays as the text until the link shows a value, which happens only when
        // the dataset is active.
        edit = new QLineEdit(f, m_content);
        editor = edit;
        if (isTrue(CampParola, i))
            maskWith(edit, m_passwordChar);
        break;
    case ft_ComboBox: {
        auto* combo = new QComboBox(m_content);
        combo->addItems(itemsOf(entry(ItemsCamp, i)));
        combo->setCurrentIndex(-1);
        editor = combo;
        break;
    }
    case ft_ListBox: {
        auto* list = new QListWidget(m_content);
        list->addItems(itemsOf(entry(ItemsCamp, i)));
        editor = list;
        break;
    }
    case ft_RadioGroup: {
        auto* group = new QGroupBox(title, m_content);
        new QVBoxLayout(group);
        // The layout and button group are children of the group box; setItems and the link find
        // them again through findChild.
        new QButtonGroup(group);
        editor = group;
        break;
    }
    case ft_Graphic: {
        auto* image = new QLabel(m_content);
        image->setScaledContents(true);
        image->setFrameShape(QFrame::StyledPanel);
        editor = image;
        break;
    }
    case ft_Memo: {
        auto* memo = new QPlainTextEdit(f, m_content);
        memo->setTabChangesFocus(false);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        setScrollBars(memo, m_scrollBars);
        editor = memo;
        break;
    }
    case ft_RichText: {
        auto* rich = new QTextEdit(m_content);
        rich->setPlainText(f);
        rich->setTabChangesFocus(false);
        rich->setLineWrapMode(QTextEdit::NoWrap);
        setScrollBars(rich, m_scrollBars);
        editor = rich;
        break;
    }
    case ft_Boolean:
        editor = new QCheckBox(title, m_content);
        break;
    case ft_Text:
        editor = new QLabel(m_content);
        break;
    }
    editor->setObjectName(f + QStringLiteral("camp"));
    // Size comes from the field's XCamp and YCamp entries.
    editor->setGeometry(x, y, number(XCamp, i), number(YCamp, i));
    editor->setToolTip(title);

    auto* link = new FieldLink(editor, m_dataSource, f, TTypeEdit(kind));
    switch (TTypeEdit(kind)) {
    case ft_Edit:
        // Sized String fields limit the length, and Integer and Float fields get a validator, so
        // the edit rejects text that valueOf would turn into an empty value.
        if (link->fieldDef().kind == db::FieldKind::String && link->fieldDef().size > 0)
            edit->setMaxLength(link->fieldDef().size);
        else if (link->fieldDef().kind == db::FieldKind::Integer)
            edit->setValidator(new QIntValidator(edit));
        else if (link->fieldDef().kind == db::FieldKind::Float)
            edit->setValidator(new QDoubleValidator(edit));
        // textEdited comes only from the user, so the text the link sets does not write back.
        connect(edit, &QLineEdit::textEdited, link, [link](const QString& t) { link->writeText(t); });
        break;
    case ft_ComboBox: {
        auto* combo = static_cast<QComboBox*>(editor);
        connect(combo, &QComboBox::activated, link,
                [link, combo](int index) { link->writeText(combo->itemText(index)); });
        // The combo box is built fixed, so only a false flag changes it: it becomes editable and
        // its line edit is bound to the field.
        setComboFixed(combo, isTrue(ListaFixa, i));
        if (combo->isEditable())
            combo->setEditText(f);
        break;
    }
    case ft_ListBox: {
        auto* list = static_cast<QListWidget*>(editor);
        connect(list, &QListWidget::currentRowChanged, link, [link, list](int row) {
            // Row -1, a cleared selection, writes nothing.
            if (row >= 0)
                link->writeText(list->item(row)->text());
        });
        break;
    }
    case ft_RadioGroup:
        // The buttons exist before the connection, so clicks on every item reach the link.
        setItems(editor, itemsOf(entry(ItemsCamp, i)));
        connect(editor->findChild<QButtonGroup*>(), &QButtonGroup::buttonClicked, link,
                [link](QAbstractButton* b) { link->writeText(b->text()); });
        break;
    case ft_Memo: {
        auto* memo = static_cast<QPlainTextEdit*>(editor);
        // textChanged also fires when the link sets the text; the link's busy guard keeps that
        // from writing back.
        connect(memo, &QPlainTextEdit::textChanged, link,
                [link, memo] { link->writeText(memo->toPlainText()); });
        break;
    }
    case ft_RichText: {
        auto* rich = static_cast<QTextEdit*>(editor);
        // Formatting is kept where the field has room for it; a bounded text field gets the text.
        connect(rich, &QTextEdit::textChanged, link, [link, rich] {
            const db::FieldDef f = link->fieldDef();
            link->writeText(f.kind == db::FieldKind::String && f.size > 0 ? rich->toPlainText()
                                                                          : rich->toHtml());
        });
        break;
    }
    case ft_Boolean:
        // A Boolean field gets the bool itself; any other field gets "True" or "False".
        connect(static_cast<QCheckBox*>(editor), &QCheckBox::clicked, link, [link](bool on) {
            link->write(link->fieldDef().kind == db::FieldKind::Boolean
                            ? QVariant(on)
                            : QVariant(on ? QStringLiteral("True") : QStringLiteral("False")));
        });
        break;
    case ft_Graphic:
    case ft_Text:
        break;
    }
    // A plain label takes no input, so it gets no read-only setting.
    if (kind != ft_Text)
        setReadOnly(editor, isTrue(NumaiCitire, i));
    // With an inactive dataset the editor keeps its initial content.
    if (m_dataSource && m_dataSource->active())
        link->show();
    editor->show();
    return editor;
}

// Lays fields out from (10, 10). Each shown field gets a 13-pixel title, then its editor 18 pixels
// lower, then its button beside the editor at the same top. A field with nothing shown takes no
// space, though the step that places the next field still runs. For example, with a title at y 10
// and a 21-pixel edit, the edit starts at 28 and y moves to 59.
void TFieldEditor::RefreshField() {
    DeleteField();
    int x = 10, y = 10, maxRight = 10, maxBottom = 10;
    QWidget* firstEditor = nullptr;
    const QFontMetrics titleMetrics(m_titleFont);
    for (int i = 0; i < Campuri.size(); ++i) {
        const QString f = Campuri.at(i);
        const int x0 = x, y0 = y;
        const bool editorShown = isTrue(CampVizibil, i);
        const bool buttonShown = isTrue(ButonVizibil, i);
        if (editorShown || buttonShown) {
            auto* title = new QLabel(entry(TitluCamp, i), m_content);
            title->setObjectName(f + QStringLiteral("titlu"));
            title->setAlignment(m_titleAlign | Qt::AlignVCenter);
            title->setFont(m_titleFont);
            // The title is as wide as its text, or as the editor, or as the button when there is
            // no editor, whichever is wider.
            int titleWidth = titleMetrics.horizontalAdvance(title->text());
            if (editorShown && number(XCamp, i) > titleWidth)
                titleWidth = number(XCamp, i);
            else if (!editorShown && number(LungimeButon, i) > titleWidth)
                titleWidth = number(LungimeButon, i);
            title->setGeometry(x, y, titleWidth, 13);
            title->show();

            y += title->height() + 5;
            const int buttonTop = y;
            if (editorShown) {
                if (QWidget* editor = createEditor(i, x, y)) {
                    if (!firstEditor && editor->focusPolicy() != Qt::NoFocus)
                        firstEditor = editor;
                    // The 10 pixels below the editor are the gap before the next field.
                    maxBottom = qMax(maxBottom, editor->y() + editor->height() + 10);
                    y += editor->height() + 10;
                }
                x += (buttonShown ? number(XCamp, i) : titleWidth) + 5;
            }
            maxRight = qMax(maxRight, title->x() + titleWidth + 10);
            if (buttonShown) {
                auto* button = new QPushButton(entry(NumeButon, i), m_content);
                button->setObjectName(f + QStringLiteral("buton"));
                button->setGeometry(x, buttonTop, number(LungimeButon, i), 21);
                button->setCursor(Qt::PointingHandCursor);
                button->setToolTip(entry(TitluCamp, i));
                connect(button, &QPushButton::clicked, this, [this, button] { FieldButtonClick(button); });
                button->show();
                // Moves past the button, or past the title when the title reaches beyond the
                // button's right edge.
                x += (title->x() + titleWidth > x + button->width() ? titleWidth : button->width()) + 10;
                if (!editorShown)
                    y += button->height() + 10;
                maxRight = qMax(maxRight, x);
                maxBottom = qMax(maxBottom, y);
            } else {
                x += 5;
            }
        }
        if (i + 1 >= Campuri.size())
            break;
        const int next = i + 1;
        switch (m_designStile) {
        case Vertical: {
            // Vertical: the next field goes below in the same column when it fits in the panel
            // height with 38 pixels to spare; otherwise a new column starts at the widest right
            // edge reached so far.
            const int h = isTrue(CampVizibil, next) ? number(YCamp, next) : 21;
            if (y + 38 + h < height()) {
                x = x0;
            } else {
                x = maxRight;
                y = 10;
            }
            break;
        }
        case Horizontal: {
            // Horizontal: the next field goes to the right when its editor and button fit in the
            // panel width with 20 pixels to spare; otherwise a new row starts below the lowest
            // edge reached so far.
            const int w = (isTrue(CampVizibil, next) ? number(XCamp, next) : 0) +
                          (isTrue(ButonVizibil, next) ? number(LungimeButon, next) + 5 : 0);
            if (x + 20 + w < width()) {
                y = y0;
            } else {
                y = maxBottom;
                x = 10;
            }
            break;
        }
        // The only-styles never wrap; the content grows and the scroll bars take over.
        case VerticalOnly:
            x = x0;
            break;
        case HorizontalOnly:
            y = y0;
            break;
        }
    }
    // The panel passes the focus on to its first editor.
    setFocusProxy(firstEditor);
    fitContent();
}

// The content is at least as large as the viewport, so scroll bars appear only when controls reach
// past it. childrenRect's right and bottom are the last pixel, so adding 11 leaves a 10-pixel
// margin.
void TFieldEditor::fitContent() {
    const QRect used = m_content->childrenRect();
    const QSize view = viewport()->size();
    m_content->resize(qMax(view.width(), used.right() + 11), qMax(view.height(), used.bottom() + 11));
}

// Refits after each resize so the content grows with the view.
void TFieldEditor::resizeEvent(QResizeEvent* e) {
    QScrollArea::resizeEvent(e);
    fitContent();
}

// The field is the object name before "buton"; a name without it, or with nothing before it, does
// nothing.
void TFieldEditor::FieldButtonClick(QObject* Sender) {
    const QString name = Sender->objectName();
    const int end = int(name.indexOf(QStringLiteral("buton")));
    if (end <= 0 || !m_dataSource)
        return;
    const QString field = name.left(end);
    const int fi = m_dataSource->fieldIndex(field);
    if (fi < 0)
        return;
    // Handlers that are not set are skipped.
    const auto fire = [&](const TFieldEvent& event) {
        if (event)
            event(Sender, m_dataSource, field);
    };
    switch (m_dataSource->fieldDefs().at(fi).kind) {
    case db::FieldKind::Memo:
        fire(OnMemo);
        break;
    case db::FieldKind::Date:
        fire(OnDate);
        break;
    // A DateTime field calls the date handler first, then the time handler.
    case db::FieldKind::DateTime:
        fire(OnDate);
        fire(OnTime);
        break;
    case db::FieldKind::Time:
        fire(OnTime);
        break;
    case db::FieldKind::Blob:
        fire(OnGraphic);
        break;
    case db::FieldKind::String:
    case db::FieldKind::Integer:
    case db::FieldKind::Boolean:
    case db::FieldKind::Float:
        fire(OnEdit);
        break;
    }
}
