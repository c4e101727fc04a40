; One profiled frame: the step event calls a script and two builtins, then
; ends the game, and the dump written at shut-down lists each of them.
.code o_main_step
    push.e 5
    conv.i.v
    call.i triple, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
.script triple
    push.v self.argument0
    push.e 3
    mul.i.v
    ret.v
