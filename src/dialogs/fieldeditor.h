#pragma once

#include "platform/db/dataset.h"

#include <QFont>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <functional>

// A scrolling panel that edits the current row of a dataset: for every field it generates a title
// label, an editor of the field's kind and an optional button, bound to the dataset, and lays them
// out in columns or rows. Each field's settings are kept in parallel per-field lists, entry i
// belonging to field i; the Cf_ properties show and change the settings of the field named by
// Field. Truth values in the lists are "true" and "false", numbers decimal text, and list items
// are each followed by "@@".
//
// The controls of field f (its lower-case name) are named f + "titlu", f + "camp" and
// f + "buton"; they are looked up by name under the panel (Automatic) or under the panel's parent
// (Manual).
class TFieldEditor : public QScrollArea {
    Q_OBJECT
public:
    enum TTypeEdit {
        ft_Edit,
        ft_ComboBox,
        ft_ListBox,
        ft_RadioGroup,
        ft_Graphic,
        ft_Memo,
        ft_RichText,
        ft_Boolean,
        ft_Text
    };
    enum TDesignMode { Automatic, Manual };
    enum TDesignStile { Vertical, Horizontal, VerticalOnly, HorizontalOnly };
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

    // The events of the field buttons: the button, the panel's dataset and the field name.
    using TFieldEvent =
        std::function<void(QObject* Sender, db::Dataset* Datasource, const QString& NameField)>;

    explicit TFieldEditor(QWidget* parent = nullptr);

    // The per-field lists. Assigning one copies it and rebuilds nothing.
    QStringList Campuri;      // field names, lower case
    QStringList CampVizibil;  // editor shown
    QStringList CampParola;   // editor masks its text
    QStringList ButonVizibil; // button shown
    QStringList LungimeButon; // button width
    QStringList NumeButon;    // button caption
    QStringList NumaiCitire;  // editor read-only
    QStringList ListaFixa;    // combo box offers its items only
    QStringList TipCamp;      // editor kind, a TTypeEdit
    QStringList XCamp;        // editor width
    QStringList YCamp;        // editor height
    QStringList TitluCamp;    // title text
    QStringList ItemsCamp;    // items of a combo box, list box or radio group

    TFieldEvent OnDate, OnEdit, OnGraphic, OnMemo, OnTime;

    db::Dataset* DataSource() const { return m_dataSource; }
    // Rebuilds every per-field list from the dataset's fields with their defaults.
    void setDataSource(db::Dataset* ds);

    QString Field() const { return m_field; }
    // Shows the settings of the named field in the Cf_ properties; a name that is no field
    // gives the defaults.
    void setField(const QString& name);

    QStringList Cf_Items() const { return m_items; }
    void setCf_Items(const QStringList& items);
    QString Cf_NameButton() const { return m_nameButton; }
    void setCf_NameButton(const QString& caption);
    bool Cf_PasswordField() const { return m_passwordField; }
    void setCf_PasswordField(bool on);
    bool Cf_ReadOnly() const { return m_readOnly; }
    void setCf_ReadOnly(bool on);
    bool Cf_FixList() const { return m_fixList; }
    void setCf_FixList(bool on);
    TTypeEdit Cf_TypeEdit() const { return m_typeEdit; }
    void setCf_TypeEdit(TTypeEdit kind);
    bool Cf_VisibleButton() const { return m_visibleButton; }
    void setCf_VisibleButton(bool on);
    bool Cf_VisibleField() const { return m_visibleField; }
    void setCf_VisibleField(bool on);
    int Cf_WidthButton() const { return m_widthButton; }
    void setCf_WidthButton(int width);
    int Cf_WidthField() const { return m_widthField; }
    void setCf_WidthField(int width);
    int Cf_HeightField() const { return m_heightField; }
    void setCf_HeightField(int height);
    QString Cf_TitleField() const { return m_titleField; }
    void setCf_TitleField(const QString& title);
    // While off, changes are only stored; switching it on rebuilds once.
    bool Cf_Refresh() const { return m_refresh; }
    void setCf_Refresh(bool on);

    TDesignMode DesignMode() const { return m_designMode; }
    void setDesignMode(TDesignMode mode);
    TDesignStile DesignStile() const { return m_designStile; }
    void setDesignStile(TDesignStile stile);
    int MaxFieldHor() const { return m_maxFieldHor; }
    void setMaxFieldHor(int v) { m_maxFieldHor = v; }
    int MaxFieldVer() const { return m_maxFieldVer; }
    void setMaxFieldVer(int v) { m_maxFieldVer = v; }
    // The null character stores '*'. Editors already built keep their mask.
    QChar PasswordChar() const { return m_passwordChar; }
    void setPasswordChar(QChar c);
    TScrollStyle ScrollBarField() const { return m_scrollBars; }
    void setScrollBarField(TScrollStyle s);
    Qt::Alignment TitleAlign() const { return m_titleAlign; }
    void setTitleAlign(Qt::Alignment a);
    QFont TitleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& f);

    // Frees every generated control.
    void DeleteField();
    // Frees and builds every generated control.
    void RefreshField();
    // The click handler of every field button: fires the events of the field's kind.
    void FieldButtonClick(QObject* Sender);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void InitFieldSettings(const QList<db::FieldDef>& fields);
    // The index of Field among the field names, -1 when it names none.
    int currentIndex() const;
    QWidget* control(const QString& field, const char* suffix) const;
    QWidget* createEditor(int i, int x, int y);
    void fitContent();
    // Width and height of an editor of a kind for field i: the kind rule.
    QPair<int, int> kindSize(TTypeEdit kind, int displayWidth, int button) const;
    int displayWidthOf(int i) const;

    QPointer<db::Dataset> m_dataSource;
    QWidget* m_content;
    QWidget* m_parinte;
    QString m_field;
    QStringList m_items;
    QString m_nameButton;
    bool m_passwordField = false;
    bool m_readOnly = false;
    bool m_fixList = false;
    TTypeEdit m_typeEdit = ft_Edit;
    bool m_visibleButton = false;
    bool m_visibleField = false;
    int m_widthButton = 0;
    int m_widthField = 0;
    int m_heightField = 0;
    QString m_titleField;
    bool m_refresh = true;
    TDesignMode m_designMode = Automatic;
    TDesignStile m_designStile = VerticalOnly;
    int m_maxFieldHor = 200;
    int m_maxFieldVer = 200;
    QChar m_passwordChar;
    TScrollStyle m_scrollBars = ssBoth;
    Qt::Alignment m_titleAlign = Qt::AlignLeft;
    QFont m_titleFont;
};
