// The About box's description in the font the Qt dialogs use on a private X
// server: its credit on one line of the label, and the whole of it within the
// label's height, as the Qt backend lays out a word-wrapped label.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "settings/AboutForm.h"
#include "tests/support/TestDir.h"
#include "tests/support/X11Harness.h"

namespace {

TEST(AboutText, TheCreditFitsOneLineOfItsLabelInTheDialogsFont)
{
    const x11h::Xvfb xvfb(1024, 768);
    const TestDir home("miaulet-e2e-text");
    ::setenv("DISPLAY", xvfb.Name().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "miaulet";
    char* argv[] = {name, nullptr};
    const QApplication app(argc, argv);

    const ControlDesc& label =
        *std::find_if(frmAboutDesc.Controls.begin(), frmAboutDesc.Controls.end(),
                      [](const ControlDesc& c) { return std::string(c.Name) == "lblDescription"; });
    // As the Qt backend makes a dialog's font: the system's UI font at the described character height.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::abs(frmAboutDesc.Font.Height));
    const QFontMetrics metrics(font);

    const QString description = QString::fromUtf8(label.Caption).replace("\r\n", "\n");
    const QString credit = description.section('\n', 0, 0);
    const int width = metrics.horizontalAdvance(credit);
    std::printf("the credit in %s at %d pixels: %d of %d pixels\n", qPrintable(QFontInfo(font).family()),
                font.pixelSize(), width, label.Width);
    RecordProperty("credit_width", width);
    EXPECT_LE(width, label.Width);
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, label.Width, 1000), Qt::TextWordWrap, description);
    EXPECT_LE(wrapped.height(), label.Height) << "the description is clipped";
    EXPECT_EQ(wrapped.height(), 2 * metrics.lineSpacing()) << "the credit and the wish, one line each";
}

}  // namespace
