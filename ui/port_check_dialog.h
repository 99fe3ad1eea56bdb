#pragma once
// What the core's checks found for one port, as corvessa-logger doctor prints it, in text the
// user can select and copy (a udev rule is meant to be pasted).

#include <QDialog>
#include <vector>

#include "logging/doctor/doctor.h"

namespace ui {

class PortCheckDialog : public QDialog {
  Q_OBJECT

 public:
  PortCheckDialog(const QString& port, const std::vector<doctor::Finding>& findings,
                  QWidget* parent);
};

}  // namespace ui
