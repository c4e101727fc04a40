; The GUI layer of a 160 x 120 window: a GUI size of 80 x 60 set while the
; GUI pass runs applies at once, so the rectangle drawn at (10, 10)-(19, 14)
; on the GUI layer lands twice as large and twice as far in the window. Set
; back to the window's size, a square drawn at (0, 0)-(3, 3) lands as drawn.
.code gui_begin
    ; display_set_gui_size(80, 60); show_debug_message(display_get_gui_width())
    push.e 60
    conv.i.v
    push.e 80
    conv.i.v
    call.i display_set_gui_size, 2
    popz.v
    call.i display_get_gui_width, 0
    call.i show_debug_message, 1
    popz.v
.code gui_draw
    ; draw_set_colour(c_red); draw_rectangle(10, 10, 19, 14, false)
    push.e 255
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 14
    conv.i.v
    push.e 19
    conv.i.v
    push.e 10
    conv.i.v
    push.e 10
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
.code gui_end
    ; display_set_gui_size(160, 120); draw_set_colour(c_lime);
    ; draw_rectangle(0, 0, 3, 3, false); screen_save("gui.png"); game_end()
    push.e 120
    conv.i.v
    push.e 160
    conv.i.v
    call.i display_set_gui_size, 2
    popz.v
    push.i 65280
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    push.s "gui.png"
    conv.s.v
    call.i screen_save, 1
    popz.v
    call.i game_end, 0
    popz.v
