; A game saved at the end of its third step and loaded after its sixth: the
; steps after the load print what the steps after the save printed. Between
; them the game goes back to its persistent first room and moves everything.
; Whether the load already happened is kept in a list, which a save does not
; carry.
.code mover_create
    push.e 0
    conv.i.v
    pop.v.v self.k
    push.e 3
    conv.i.v
    pop.v.v self.hspeed
    push.e 7
    conv.i.v
    push.e 2
    pop.v.v self.arr[]
.code mover_step
    push.v self.k
    push.e 1
    add.i.v
    pop.v.v self.k
    push.v self.id
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.v self.k
    call.i show_debug_message, 1
    popz.v
    push.e 2
    push.v self.arr[]
    call.i show_debug_message, 1
    popz.v
.code ctrl_create
    push.e 0
    conv.i.v
    pop.v.v global.t
    call.i ds_list_create, 0
    pop.v.v global.loads
.code ctrl_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.s "step"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    push.v global.t
    call.i show_debug_message, 1
    popz.v
    push.v global.t
    push.e 1
    set.i.v eq
    bf not_one
    push.e 1
    conv.i.v
    call.i room_goto, 1
    popz.v
not_one:
    push.v global.t
    push.e 4
    set.i.v eq
    bf not_four
    push.e 0
    conv.i.v
    call.i room_goto, 1
    popz.v
not_four:
    push.v global.t
    push.e 5
    set.i.v eq
    bf done
    push.e 1
    conv.i.v
    call.i room_goto, 1
    popz.v
done:
.code ctrl_end_step
    push.v global.t
    push.e 3
    set.i.v eq
    bf not_save
    push.s "save.dat"
    conv.s.v
    call.i game_save, 1
    popz.v
    push.s "saved"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
not_save:
    push.v global.t
    push.e 7
    set.i.v eq
    bf end
    push.v global.loads
    call.i ds_list_size, 1
    push.e 0
    set.i.v eq
    bf finish
    push.e 1
    conv.i.v
    push.v global.loads
    call.i ds_list_add, 2
    popz.v
    push.s "save.dat"
    conv.s.v
    call.i game_load, 1
    popz.v
    push.s "loading"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
    exit.i
finish:
    call.i game_end, 0
    popz.v
end:
