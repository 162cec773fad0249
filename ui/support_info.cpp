// Copy for support: product information, firmware version and connection settings as text, and
// Qt's own dialogs in the captions' language.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include "ui/connection_dialog.h"
#include "ui/main_window.h"
#include "ui/message_text.h"
#include "ui/terminal_model.h"

namespace dc {

namespace {

// The product page's fields, in page order: the field's name (its caption is lbl_ and the name)
// and its value in the terminal's model.
struct InfoField {
    const char* name;
    QString (*value)(const TerminalModel& model);
};
const InfoField kInfoFields[] = {
    {"edProductType", [](const TerminalModel& m) { return m.Product().product_kind; }},
    {"edProductModel", [](const TerminalModel& m) { return m.Product().model_name; }},
    {"edSerialType", [](const TerminalModel& m) { return m.Product().uart_kind; }},
    {"ed_ver", [](const TerminalModel& m) { return m.Version(); }},
    {"edsn", [](const TerminalModel& m) { return m.Product().serial_no; }},
};

bool HasHan(const QString& text) {
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) {
            return true;
        }
    }
    return false;
}

}  // namespace

void TForm1::SetUpCopyInfo() {
    auto* page = Control("pVersion");
    auto* column = qobject_cast<QVBoxLayout*>(page->layout());
    auto* copy = new QPushButton(page);
    copy->setObjectName("btCopyInfo");
    copy->setMinimumWidth(75);
    copy->setFixedHeight(25);
    // Under the fields, before the page's closing stretch.
    column->insertWidget(column->count() - 1, copy, 0, Qt::AlignLeft);
    controls_.insert("btCopyInfo", copy);
    connect(copy, &QPushButton::clicked, this, &TForm1::btCopyInfoClick);
}

QString TForm1::SupportInfoText() const {
    QStringList lines;
    for (const InfoField& field : kInfoFields) {
        const auto* label = ControlAs<QLabel>(QStringLiteral("lbl_") + QLatin1String(field.name));
        const QString caption = label != nullptr ? label->text() : QString::fromLatin1(field.name);
        lines << caption + QStringLiteral(": ") + field.value(*model_);
    }
    lines << MessageTextOr("copy_connection") + QStringLiteral(": ") + form3_->ConnectionSummary();
    lines << MessageTextOr("copy_state") + QStringLiteral(": ") +
                 ControlAs<QLabel>("StatusBar1Connection")->text();
    lines << windowTitle();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void TForm1::btCopyInfoClick() {
    QApplication::clipboard()->setText(SupportInfoText());
}

void TForm1::ApplyLanguageExtras() {
    Control("btCopyInfo")->setProperty("text", MessageTextOr("copy_info"));
    // Qt's own dialogs (file dialogs, standard buttons, context menus) speak the captions'
    // language: Chinese captions bring Qt's Chinese translations. The translator is this window's
    // own and goes with it (a translator removes itself when it is destroyed).
    const bool chinese = HasHan(ControlAs<QAbstractButton>("SpeedButton4")->text());
    if (chinese && qtChinese_ == nullptr) {
        auto* translator = new QTranslator(this);
        if (translator->load(QStringLiteral("qtbase_zh_CN"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            qtChinese_ = translator;
        } else {
            delete translator;
        }
    } else if (!chinese && qtChinese_ != nullptr) {
        delete qtChinese_;
        qtChinese_ = nullptr;
    }
}

}  // namespace dc
