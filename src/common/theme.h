#pragma once

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::string_view ACCENT = "#F58A1F";

// The templates name the accent only through this mark, so a new accent needs one edit.
inline constexpr std::string_view ACCENT_MARK = "@accent@";

// Each template begins with a line break and holds one rule per line; the order of the rules
// decides between rules of equal weight, so keep it.
// clang-format off
inline constexpr std::string_view _COMMON = R"(
* { font-family: 'Segoe UI', 'Tahoma', sans-serif; font-size: 10pt; }
QPushButton, QToolButton { border-radius: 6px; padding: 6px 12px; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit { border-radius: 6px; padding: 5px 8px; }
QHeaderView::section { padding: 6px 8px; border: none; font-weight: 600; }
QProgressBar { border-radius: 5px; text-align: center; }
QProgressBar::chunk { border-radius: 5px; background: @accent@; }
QMenu::item { padding: 6px 22px; }
QToolBar { spacing: 4px; padding: 4px; }
QListWidget::item { padding: 7px 10px; border-radius: 6px; margin: 1px 4px; }
QTabBar::tab { padding: 8px 14px; }
QSlider::groove:horizontal { height: 6px; background: #44888888; border-radius: 3px; }
QSlider::sub-page:horizontal { background: @accent@; border-radius: 3px; }
QSlider::handle:horizontal { background: @accent@; width: 16px; margin: -6px 0; border-radius: 8px; }
)";

inline constexpr std::string_view DARK = R"(
QWidget { background: #14171d; color: #e8ebf0; }
QMainWindow, QDialog { background: #14171d; }
QToolBar { background: #1a1e26; border: none; border-bottom: 1px solid #262b35; }
QPushButton, QToolButton { background: #242a35; border: 1px solid #323948; color: #e8ebf0; }
QPushButton:hover, QToolButton:hover { background: #2d3441; border-color: @accent@; }
QPushButton:default, QPushButton#primary { background: @accent@; color: #1b1100; border: none; font-weight: 700; }
QPushButton:disabled, QToolButton:disabled { color: #6b7280; background: #1b1f27; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit { background: #1d222b; border: 1px solid #323948; selection-background-color: @accent@; selection-color: #1b1100; }
QComboBox QAbstractItemView { background: #1d222b; selection-background-color: @accent@; selection-color: #1b1100; }
QTableView { background: #171b22; alternate-background-color: #1a1f27; gridline-color: #232935; border: none; selection-background-color: #3a2a14; selection-color: #ffe9cf; }
QHeaderView::section { background: #1a1e26; color: #aeb6c4; }
QListWidget { background: #171b22; border: none; border-right: 1px solid #262b35; outline: none; }
QListWidget::item:selected { background: #3a2a14; color: #ffb35c; }
QListWidget::item:hover { background: #20252e; }
QStatusBar { background: #1a1e26; color: #aeb6c4; border-top: 1px solid #262b35; }
QProgressBar { background: #232935; border: none; color: #fff; }
QMenu { background: #1d222b; border: 1px solid #323948; }
QMenu::item:selected { background: @accent@; color: #1b1100; }
QTabWidget::pane { border: 1px solid #323948; border-radius: 6px; }
QTabBar::tab { background: #1a1e26; color: #aeb6c4; }
QTabBar::tab:selected { color: @accent@; border-bottom: 2px solid @accent@; }
QCheckBox::indicator, QRadioButton::indicator { width: 16px; height: 16px; }
QToolTip { background: #242a35; color: #fff; border: 1px solid @accent@; }
QLabel#hint { color: #8b93a3; }
QLabel#warn { color: #ff7b6b; }
)";

inline constexpr std::string_view LIGHT = R"(
QWidget { background: #f6f7f9; color: #1c2230; }
QMainWindow, QDialog { background: #f6f7f9; }
QToolBar { background: #ffffff; border: none; border-bottom: 1px solid #e0e4ea; }
QPushButton, QToolButton { background: #ffffff; border: 1px solid #cfd5df; color: #1c2230; }
QPushButton:hover, QToolButton:hover { background: #fff4e6; border-color: @accent@; }
QPushButton:default, QPushButton#primary { background: @accent@; color: #ffffff; border: none; font-weight: 700; }
QPushButton:disabled, QToolButton:disabled { color: #9aa3b2; background: #eef0f4; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit { background: #ffffff; border: 1px solid #cfd5df; selection-background-color: @accent@; selection-color: #fff; }
QComboBox QAbstractItemView { background: #ffffff; selection-background-color: @accent@; selection-color: #fff; }
QTableView { background: #ffffff; alternate-background-color: #f6f8fb; gridline-color: #e6e9ef; border: none; selection-background-color: #ffe7c9; selection-color: #3a2400; }
QHeaderView::section { background: #eef1f5; color: #4a5365; }
QListWidget { background: #ffffff; border: none; border-right: 1px solid #e0e4ea; outline: none; }
QListWidget::item:selected { background: #ffe7c9; color: #b25c00; }
QListWidget::item:hover { background: #f1f3f7; }
QStatusBar { background: #ffffff; color: #4a5365; border-top: 1px solid #e0e4ea; }
QProgressBar { background: #e6e9ef; border: none; color: #1c2230; }
QMenu { background: #ffffff; border: 1px solid #cfd5df; }
QMenu::item:selected { background: @accent@; color: #fff; }
QTabWidget::pane { border: 1px solid #cfd5df; border-radius: 6px; }
QTabBar::tab { background: #eef1f5; color: #4a5365; }
QTabBar::tab:selected { color: @accent@; border-bottom: 2px solid @accent@; }
QLabel#hint { color: #6b7385; }
QLabel#warn { color: #c0392b; }
)";
// Rules set after the sheet above, which they leave as it is: the primary buttons' states
// (which the id rule above outranks otherwise), focus frames, scroll bars, the folder list as a
// drop target, one look for both spin boxes, the header's publisher and version lines, and
// darker text colours where the light theme's fell below a 4.5:1 contrast (3:1 for disabled
// text). A focused button shows its focus by its border alone: the style's own focus rectangle
// would draw a second frame inside it. Qt's own dialogs keep their small tool buttons: the
// padding of the common rule is given back only inside the window's central widget.
inline constexpr std::string_view FINISH_COMMON = R"(
QToolButton { padding: 2px; border-radius: 3px; }
QWidget#central QToolButton { padding: 6px 12px; border-radius: 6px; }
QDoubleSpinBox { border-radius: 6px; padding: 5px 8px; }
QTreeView, QTableView { border: 1px solid transparent; border-radius: 4px; }
QListWidget#roots { border-radius: 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; border: none; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; border: none; }
QScrollBar::handle:vertical { min-height: 28px; border-radius: 3px; }
QScrollBar::handle:horizontal { min-width: 28px; border-radius: 3px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
QLabel#no_dups { font-size: 12pt; }
QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 0; }
QLabel#publisher { font-weight: 700; }
QPushButton:focus { outline: none; }
)";

inline constexpr std::string_view FINISH_DARK = R"(
QPushButton#primary:hover { background: #ff9d3d; }
QPushButton#primary:pressed { background: #d9740f; }
QPushButton#primary:disabled { background: #3a2f24; color: #8a7b6a; }
QPushButton:focus { border: 1px solid @accent@; }
QPushButton#primary:focus { border: 2px solid #e8ebf0; }
QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QLineEdit:focus { border: 1px solid @accent@; }
QTreeView:focus, QTableView:focus { border: 1px solid @accent@; }
QDoubleSpinBox { background: #1d222b; border: 1px solid #323948; selection-background-color: @accent@; selection-color: #1b1100; }
QListWidget#roots { border: 1px solid #3a4150; }
QListWidget#roots:focus { border: 1px solid @accent@; }
QListWidget#roots[dropping="true"] { border: 2px dashed @accent@; background: #2a2117; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: #3a4150; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #525c70; }
QLabel#no_dups { color: #8b93a3; }
QTreeView { selection-background-color: #3a2a14; selection-color: #ffe9cf; }
QCheckBox::indicator { border: 1px solid #5a6375; border-radius: 3px; background: #1d222b; }
QCheckBox::indicator:checked { border: 1px solid @accent@; background: @accent@; }
QCheckBox:focus { color: #ffb35c; }
QLabel#publisher { color: @accent@; }
QLabel#version { color: #8b93a3; }
)";

inline constexpr std::string_view FINISH_LIGHT = R"(
QPushButton:default, QPushButton#primary { color: #1b1100; }
QPushButton#primary:hover { background: #ff9d3d; }
QPushButton#primary:pressed { background: #d9740f; }
QPushButton#primary:disabled { background: #f3e4d4; color: #8f7f6f; }
QPushButton:focus { border: 1px solid #a14f00; }
QPushButton#primary:focus { border: 2px solid #1c2230; }
QComboBox:focus, QSpinBox:focus, QDoubleSpinBox:focus, QLineEdit:focus { border: 1px solid #a14f00; }
QTreeView:focus, QTableView:focus { border: 1px solid #a14f00; }
QLineEdit, QPlainTextEdit, QSpinBox, QComboBox, QDateTimeEdit, QTimeEdit { selection-color: #1b1100; }
QComboBox QAbstractItemView { selection-color: #1b1100; }
QDoubleSpinBox { background: #ffffff; border: 1px solid #cfd5df; selection-background-color: @accent@; selection-color: #1b1100; }
QListWidget#roots { border: 1px solid #c3cad6; }
QListWidget#roots:focus { border: 1px solid #a14f00; }
QListWidget#roots[dropping="true"] { border: 2px dashed #a14f00; background: #fff1e0; }
QListWidget::item:selected { color: #8a4400; }
QMenu::item:selected { color: #1b1100; }
QTabBar::tab:selected { color: #a14f00; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: #c5ccd8; }
QScrollBar::handle:vertical:hover, QScrollBar::handle:horizontal:hover { background: #a6afbf; }
QLabel#hint { color: #5d6577; }
QLabel#no_dups { color: #5d6577; }
QTreeView { selection-background-color: #ffe7c9; selection-color: #3a2400; }
QCheckBox::indicator { width: 14px; height: 14px; border: 1px solid #8a93a3; border-radius: 3px; background: #ffffff; }
QCheckBox::indicator:checked { border: 1px solid #a14f00; background: @accent@; }
QCheckBox:focus { color: #a14f00; }
QToolTip { background: #ffffff; color: #1c2230; border: 1px solid #cfd5df; }
QPushButton:disabled, QToolButton:disabled { color: #767e8f; }
QLabel#publisher { color: #a14f00; }
QLabel#version { color: #5d6577; }
)";
// clang-format on

// The accent as a text colour where the light theme's backgrounds need a darker one.
inline constexpr std::string_view ACCENT_TEXT_LIGHT = "#a14f00";

// The space map's colours. A kind of file keeps its colour in both themes: each stands at least
// 3:1 against either theme's background and under MAP_LABEL at 4.5:1 or more. In FileKind order:
// videos, pictures, audio, archives and disk images, documents, programs and libraries, other.
inline constexpr std::string_view MAP_KIND_COLOURS[] = {"#9d66d3", "#309149", "#cc51a3", "#997c26",
                                                        "#3883cd", "#248e86", "#7a808d"};
inline constexpr std::string_view MAP_LABEL = "#0b0d10";
// A folder tile's frame and name band, and its name, in each theme; the map's ground is the
// theme's background.
inline constexpr std::string_view MAP_BAND_DARK = "#2a303c";
inline constexpr std::string_view MAP_BAND_TEXT_DARK = "#e8ebf0";
inline constexpr std::string_view MAP_GROUND_DARK = "#14171d";
inline constexpr std::string_view MAP_BAND_LIGHT = "#dde2ea";
inline constexpr std::string_view MAP_BAND_TEXT_LIGHT = "#1c2230";
inline constexpr std::string_view MAP_GROUND_LIGHT = "#f6f7f9";

// The application style sheet: the common block, then the light block for "light" and the dark
// block for any other name.
std::string stylesheet(std::string_view theme);

// The sheet the window sets: `stylesheet`, then the finishing rules of the same theme.
std::string window_sheet(std::string_view theme);

} // namespace ostrel
