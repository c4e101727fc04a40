; The debugger test game: globals of every shape the debugger reads, a step
; that runs every frame (the breakpoint target), and a room without
; creation code beside one with it.
.global points arr arr8 buf lst stk que junk counter
.code o_main_create
    push.d 42
    conv.d.v
    pop.v.v global.points
    ; 25 rows: arr[24, 0] = 1
    push.d 1
    conv.d.v
    push.i 768000
    pop.v.v global.arr[]
    ; 8 rows: arr8[7, 0] = 1
    push.d 1
    conv.d.v
    push.i 224000
    pop.v.v global.arr8[]
    ; buffer_create(3000, buffer_fixed, 1)
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 3000
    conv.d.v
    call.i buffer_create, 3
    pop.v.v global.buf
    ; a list holding 5
    call.i ds_list_create, 0
    pop.v.v global.lst
    push.d 5
    conv.d.v
    push.v global.lst
    call.i ds_list_add, 2
    pop.v.v global.junk
    ; a stack of 1, 2, 3 (3 on top)
    call.i ds_stack_create, 0
    pop.v.v global.stk
    push.d 1
    conv.d.v
    push.v global.stk
    call.i ds_stack_push, 2
    pop.v.v global.junk
    push.d 2
    conv.d.v
    push.v global.stk
    call.i ds_stack_push, 2
    pop.v.v global.junk
    push.d 3
    conv.d.v
    push.v global.stk
    call.i ds_stack_push, 2
    pop.v.v global.junk
    ; an empty queue
    call.i ds_queue_create, 0
    pop.v.v global.que
    push.d 0
    conv.d.v
    pop.v.v global.counter
.code o_main_step
    push.v global.counter
    push.d 1
    add.d.v
    pop.v.v global.counter
    ; When the debugger sets the list's element to 99: a console text of
    ; 32,767 bytes (with its line end), then a short one, then back to 5.
    push.d 0
    conv.d.v
    push.v global.lst
    call.i ds_list_find_value, 2
    push.d 99
    set.d.v eq
    bf done
    push.d 32766
    conv.d.v
    push.s "x"
    conv.s.v
    call.i string_repeat, 2
    call.i show_debug_message, 1
    pop.v.v global.junk
    push.s "after the long text"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.junk
    push.d 5
    conv.d.v
    push.d 0
    conv.d.v
    push.v global.lst
    call.i ds_list_replace, 3
    pop.v.v global.junk
done:
.code rm_second_code
    push.s "second room"
    conv.s.v
    call.i show_debug_message, 1
    pop.v.v global.junk
