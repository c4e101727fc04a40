; A view that follows an instance moving 40 pixels a step (border 32 in a
; view 320 wide), the draw events of each frame in their order, and the draw
; and window colours as scripts read them back.
.code mover_create
    ; draw_set_colour(make_colour_rgb(1, 2, 3)); show_debug_message(draw_get_colour())
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i make_colour_rgb, 3
    call.i draw_set_colour, 1
    popz.v
    call.i draw_get_colour, 0
    call.i show_debug_message, 1
    popz.v
    ; show_debug_message(colour_get_red(-1))
    push.e -1
    conv.i.v
    call.i colour_get_red, 1
    call.i show_debug_message, 1
    popz.v
    ; window_set_colour($123456); show_debug_message(window_get_colour())
    push.i 1193046
    conv.i.v
    call.i window_set_colour, 1
    popz.v
    call.i window_get_colour, 0
    call.i show_debug_message, 1
    popz.v
.code mover_step
    ; x += 40; if (x > 500) game_end()
    push.v self.x
    push.e 40
    add.i.v
    pop.v.v self.x
    push.v self.x
    push.i 500
    conv.i.v
    set.v.v gt
    bf step_end
    call.i game_end, 0
    popz.v
step_end:
.code mover_draw
    push.i 0
    push.v self.view_xview[]
    call.i show_debug_message, 1
    popz.v
.code mover_draw_begin
    push.s "begin"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_gui
    push.s "gui"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_end
    push.s "end"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_gui_begin
    push.s "guibegin"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_gui_end
    push.s "guiend"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_pre
    push.s "pre"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
.code mover_draw_post
    push.s "post"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
