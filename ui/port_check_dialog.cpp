/*
 * Shows what doctor::FindingsText makes of one port's findings, or a single sentence when there
 * are none. The text sits in a read-only box so it can be selected and copied; the only button
 * closes the dialog.
 */
#include "ui/port_check_dialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace ui {

PortCheckDialog::PortCheckDialog(const QString& port, const std::vector<doctor::Finding>& findings,
                                 QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Check of %1").arg(port));
  setObjectName("PortCheckDialog");
  auto* text = new QPlainTextEdit(this);
  text->setObjectName("findings");
  text->setReadOnly(true);
  // No wrapping, so each printed line, such as a rule, stays on one line.
  text->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Fixed pitch, so a rule reads as it will in a terminal.
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(
      findings.empty()
          ? tr("Nothing found that could take %1 from the logger or spoil its data.").arg(port)
          : QString::fromStdString(doctor::FindingsText(findings)));
  text->setMinimumSize(640, 240);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(buttons);
}

}  // namespace ui
