#pragma once

#include <QIcon>

namespace quillon::icons {

// Tool bar pictures, drawn at run time so they stay sharp at every size the
// style asks for. Disabled looks come from QIcon's own greying.
QIcon start_icon();        // green triangle
QIcon stop_icon();         // red square
QIcon open_record_icon();  // open folder with a record sheet
QIcon record_draw_icon();  // chart with a trace
QIcon data_table_icon();   // table with a heading row
QIcon data_save_icon();    // database cylinder
QIcon printer_icon();      // printer with a sheet

}  // namespace quillon::icons
