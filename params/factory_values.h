#pragma once

#include <QString>

#include "params/parameter_record.h"

namespace dc {

// The two factory host names belong to the installation: they are read from defaults.ini,
// section [factory], beside the program.
struct FactoryHostNames {
    QString center1_hostname;  // data centre 1
    QString manager_hostname;  // remote management centre
};

// The names used when defaults.ini or one of its keys is missing.
FactoryHostNames BuiltInFactoryHostNames();

// Reads <exeDir>/defaults.ini; exeDir may end with a separator or not.
FactoryHostNames LoadFactoryHostNames(const QString& exeDir);

// The record the editor produces right after the factory-defaults button: serial ports at
// 57600 8N1 transparent, APN "cmnet", data centre 1 on UDP port 51001 with its factory host
// name, data centre 2 on TCP port 40002, online work mode, switch command "++++++", remote
// management on port 6000 with its factory host name, everything else zero or empty.
ParameterRecord FactoryRecord(const FactoryHostNames& names);

}  // namespace dc
