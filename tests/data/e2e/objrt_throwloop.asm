; Throws and catches 200 times a step (two tries, 100 passes), for as many steps as THROW_STEPS
; says, then prints how many exceptions it caught. Each pass leaves
; 20000-character texts on the stacks the exceptions abandon: the try
; level's own slots (a value and a string slot), the script that throws,
; and a comparison that the Array sort routine calls back. Kept, they would
; grow the process by 100 KB a pass; the objects a pass makes are the
; collector's at the end of the step.
.instance prototype pad1
.code ctrl_create
    push.s "THROW_STEPS"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v self.steps
    push.e 0
    conv.i.v
    pop.v.v self.caught
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    call.i @@NewArray@@, 2
    pop.v.v self.numbers

.code ctrl_step
.local i
    push.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 100
    set.i.v lt
    bf done
    push.i -1
    conv.i.v
    push.i @first
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    call.i big, 0
    call.i big, 0
    conv.v.s
    call.i thrower, 0
    popz.v
    popz.s
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b second
first:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
    push.v self.caught
    push.e 1
    add.i.v
    pop.v.v self.caught
second:
    push.i -1
    conv.i.v
    push.i @sorted
    conv.i.v
    call.i @@try_hook@@, 2
    popz.v
    call.i big, 0
    push.i 100002
    conv.i.v
    call.i @@script_ref@@, 1
    push.v self.numbers
    push.v self.numbers
    push.v -9.sort
    call.v 1
    popz.v
    popz.v
    call.i @@try_unhook@@, 0
    popz.v
    b next
sorted:
    call.i @@try_unhook@@, 0
    popz.v
    call.i @@finish_catch@@, 0
    popz.v
    popz.v
    push.v self.caught
    push.e 1
    add.i.v
    pop.v.v self.caught
next:
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.v self.steps
    push.e 1
    sub.i.v
    pop.v.v self.steps
    push.v self.steps
    push.e 0
    set.i.v gt
    bt going
    push.v self.caught
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
going:

; A new text of 20000 characters.
.script big
    push.e 20000
    push.s "x"
    mul.s.i
    conv.s.v
    ret.v

; Holds a text on its own stack and throws another.
.script thrower
    call.i big, 0
    call.i big, 0
    call.i @@throw@@, 1
    popz.v
    popz.v
    push.e 0
    conv.i.v
    ret.v

; The same as the comparison that sort calls.
.script compare
    call.i big, 0
    call.i big, 0
    call.i @@throw@@, 1
    popz.v
    popz.v
    push.e 0
    conv.i.v
    ret.v
