// The class of the marking theme plug-in (MarkingThemePlugin.cpp): its metadata alone.
#pragma once

#include <QObject>
#include <QtPlugin>

class MarkingThemePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE
                          "MarkingThemePlugin.json")
};
