; A game that keeps its files in its save area: a text file written and read
; back, a name outside the save area refused, a binary file, an INI file, and
; a text file still open when the game ends.
.code rm_files_code
    push.s "saves/save.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.f
    push.d 2.5e-7
    conv.d.v
    push.v global.f
    call.i file_text_write_real, 2
    popz.v
    push.v global.f
    call.i file_text_writeln, 1
    popz.v
    push.s "hello"
    conv.s.v
    push.v global.f
    call.i file_text_write_string, 2
    popz.v
    push.v global.f
    call.i file_text_close, 1
    popz.v

    push.s "saves/save.txt"
    conv.s.v
    call.i file_text_open_read, 1
    pop.v.v global.f
    push.v global.f
    call.i file_text_read_real, 1
    push.d 10000000
    conv.d.v
    mul.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.f
    call.i file_text_readln, 1
    popz.v
    push.v global.f
    call.i file_text_read_string, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.f
    call.i file_text_eof, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.f
    call.i file_text_close, 1
    popz.v

    push.s "../outside.txt"
    conv.s.v
    call.i file_text_open_write, 1
    call.i show_debug_message, 1
    popz.v

    push.e 1
    conv.i.v
    push.s "data.bin"
    conv.s.v
    call.i file_bin_open, 2
    pop.v.v global.b
    push.e 257
    conv.i.v
    push.v global.b
    call.i file_bin_write_byte, 2
    popz.v
    push.e 3
    conv.i.v
    push.v global.b
    call.i file_bin_seek, 2
    popz.v
    push.e 65
    conv.i.v
    push.v global.b
    call.i file_bin_write_byte, 2
    popz.v
    push.v global.b
    call.i file_bin_close, 1
    popz.v
    push.e 0
    conv.i.v
    push.s "data.bin"
    conv.s.v
    call.i file_bin_open, 2
    pop.v.v global.b
    push.v global.b
    call.i file_bin_size, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.b
    call.i file_bin_close, 1
    popz.v

    push.s "cfg.ini"
    conv.s.v
    call.i ini_open, 1
    popz.v
    push.d 1.5
    conv.d.v
    push.s "k"
    conv.s.v
    push.s "s"
    conv.s.v
    call.i ini_write_real, 3
    popz.v
    call.i ini_close, 0
    call.i show_debug_message, 1
    popz.v

    push.s "saves/save.txt"
    conv.s.v
    call.i file_exists, 1
    call.i show_debug_message, 1
    popz.v

    push.s "open.txt"
    conv.s.v
    call.i file_text_open_write, 1
    pop.v.v global.f
    push.s "kept"
    conv.s.v
    push.v global.f
    call.i file_text_write_string, 2
    popz.v

    push.s "unpacked"
    conv.s.v
    push.s "three.zip"
    conv.s.v
    call.i zip_unzip, 2
    call.i show_debug_message, 1
    popz.v
    push.s "slip"
    conv.s.v
    push.s "slip.zip"
    conv.s.v
    call.i zip_unzip, 2
    call.i show_debug_message, 1
    popz.v
    push.s "../outside"
    conv.s.v
    push.s "three.zip"
    conv.s.v
    call.i zip_unzip, 2
    call.i show_debug_message, 1
    popz.v
