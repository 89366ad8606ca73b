#pragma once
// A picture of a dialog in the test's "specimens" folder, for looking at.

#include <filesystem>

#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

inline void Specimen(QWidget& widget, const char* name)
{
    const std::filesystem::path folder = std::filesystem::current_path() / "specimens";
    std::filesystem::create_directories(folder);
    widget.adjustSize();
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((folder / name).string())));
}
