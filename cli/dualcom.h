#pragma once

#include <QStringList>

namespace dc::cli {

// Runs dualcom with the arguments after the program name and returns the exit status.
int RunDualcom(const QStringList& arguments);

}  // namespace dc::cli
