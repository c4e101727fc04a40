; The golden room: the room colour behind two views of one room, sprites of
; instances without a draw event, draw_sprite_ext and primitives in a draw
; event, and the window saved with screen_save at the end of the frame.
.code painter_draw
    ; draw_sprite_ext(spr_quad, 0, 10, 40, 2, 1, 0, c_white, 1)
    push.e 1
    conv.i.v
    push.i 16777215
    conv.i.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    push.e 40
    conv.i.v
    push.e 10
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_sprite_ext, 9
    popz.v
    ; draw_set_colour(c_yellow); draw_rectangle(50, 50, 69, 64, false)
    push.i 65535
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 64
    conv.i.v
    push.e 69
    conv.i.v
    push.e 50
    conv.i.v
    push.e 50
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    ; draw_set_colour(c_white); draw_rectangle(74, 50, 95, 70, true)
    push.i 16777215
    conv.i.v
    call.i draw_set_colour, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 70
    conv.i.v
    push.e 95
    conv.i.v
    push.e 50
    conv.i.v
    push.e 74
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    ; draw_line(4, 90, 96, 90)
    push.e 90
    conv.i.v
    push.e 96
    conv.i.v
    push.e 90
    conv.i.v
    push.e 4
    conv.i.v
    call.i draw_line, 4
    popz.v
    ; draw_triangle_colour(20, 60, 40, 60, 20, 80, c_red, c_red, c_red, false)
    push.e 0
    conv.i.v
    push.e 255
    conv.i.v
    push.e 255
    conv.i.v
    push.e 255
    conv.i.v
    push.e 80
    conv.i.v
    push.e 20
    conv.i.v
    push.e 60
    conv.i.v
    push.e 40
    conv.i.v
    push.e 60
    conv.i.v
    push.e 20
    conv.i.v
    call.i draw_triangle_colour, 10
    popz.v
.code painter_gui_end
    ; screen_save("golden.png"); game_end()
    push.s "golden.png"
    conv.s.v
    call.i screen_save, 1
    popz.v
    call.i game_end, 0
    popz.v
