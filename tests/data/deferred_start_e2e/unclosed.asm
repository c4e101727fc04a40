; Opens a text file in the save area, writes a line and a second text to
; it, leaves it open and ends the game: the run's end must close and flush
; the file.
.instance file
.code rm_first_code
    push.s "unclosed.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v self.file
    push.s "first line"
    conv.s.v
    push.v self.file
    call.i file_text_write_string, 2
    popz.v
    push.v self.file
    call.i file_text_writeln, 1
    popz.v
    push.s "second"
    conv.s.v
    push.v self.file
    call.i file_text_write_string, 2
    popz.v
    push.s "written"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
