#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "graph/record_plot.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace quillon {

class Dialogs;
class ProgramFolder;
class RecordPlotSurface;

// The window "Record Draw": plots one channel of one record file, over every scan or a
// range of scan numbers, with its own divisor, offset and colour, and reads single
// stored values with the slider. It is modeless and lives as long as the main window:
// "Exit" and the close box only hide it, so its choices and its list of record files
// (made at the first opening) stay until the program ends. It reads the record files
// itself, during a run as well; Draw tidies the file as a run's open does.
class Record_View_Draw final : public QWidget {
    Q_OBJECT

  public:
    Record_View_Draw(Dialogs& dialogs, const ProgramFolder& folder, QWidget* parent = nullptr);
    ~Record_View_Draw() override;

    // Shows the window; the first opening lists the record files and selects the first.
    void open();

    // What the plot shows.
    const QImage& plot_picture() const;
    // The numbers written at the plot's grid lines, top to bottom, in the unit of the
    // plotted channel's readings when the record file notes what measured them.
    const std::vector<AxisLabel>& y_axis_labels() const { return y_labels_; }

  private:
    void build();
    void load();
    void select_record();
    void choose_color();
    void show_color();
    void draw();
    // Plots the remembered file; false when it could not be read (the operator was
    // told why).
    bool plot(const std::optional<record_plot::ScanRange>& range, const record_plot::Scale& scale);
    void show_slider_scan();
    void set_lists_enabled(bool enabled);
    // The unit of the readings of channel (0 … 19) over scans, from what the plotted
    // file notes measured them.
    QString channel_unit(int channel, record_plot::ScanRange scans) const;
    QString record_path() const;
    int channel_index() const;

    Dialogs& dialogs_;
    const ProgramFolder& folder_;
    bool loaded_ = false;
    // Set while the window moves the slider itself, so its handler stays out.
    bool loading_ = false;

    std::int64_t record_count_ = 0;
    ColorValue color_ = rgb_value(255, 0, 0);
    // What Draw plotted last: the file, its scans, the range and the points.
    QString plotted_path_;
    std::int64_t plotted_count_ = 0;
    record_plot::Trace trace_;
    std::vector<AxisLabel> y_labels_;
    // Per channel, the functions the plotted file notes for it, oldest first.
    std::vector<std::vector<record_plot::FunctionFrom>> channel_functions_;

    QComboBox* record_combo_ = nullptr;   // Combo_record
    QComboBox* channel_combo_ = nullptr;  // Combo_chan
    QLabel* count_label_ = nullptr;       // Data_RecordCount
    QPushButton* color_box_ = nullptr;
    QLineEdit* offset_box_ = nullptr;
    QLineEdit* division_box_ = nullptr;
    QCheckBox* fit_box_ = nullptr;
    QButtonGroup* range_group_ = nullptr;
    QRadioButton* draw_all_ = nullptr;
    QRadioButton* draw_limit_ = nullptr;
    QLineEdit* draw_start_ = nullptr;
    QLineEdit* draw_stop_ = nullptr;
    QPushButton* draw_button_ = nullptr;   // Command1
    QPushButton* clean_button_ = nullptr;  // Command2
    QPushButton* exit_button_ = nullptr;   // Command3
    RecordPlotSurface* plot_ = nullptr;    // draw_pic
    QSlider* slider_ = nullptr;            // Slider1
    QLineEdit* scan_text_ = nullptr;       // Text1
    QLineEdit* value_text_ = nullptr;      // show_value
    QLineEdit* time_text_ = nullptr;       // show_time
};

}  // namespace quillon
