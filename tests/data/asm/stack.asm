; A loop that pushes a value on every pass never runs: the stack it leaves
; at its test would differ from pass to pass (growth past the first 16 KB is
; met by deep recursion instead); duplication and rotation of slots.

;! grow => error Bytecode of grow refused: paths reach 0x00000010 with different stacks (0 and 1 slots deep, or slots of other kinds)
.code grow
.local n
    push.e 0
    conv.i.v
    pop.v.v local.n
fill:
    push.v local.n
    push.i 3000
    set.i.v lt
    bf total
    push.d 1
    conv.d.v
    push.v local.n
    push.e 1
    add.i.v
    pop.v.v local.n
    b fill
total:
    push.e 1
    conv.i.v
    pop.v.v local.n
add:
    push.v local.n
    push.i 3000
    set.i.v lt
    bf done
    add.v.v
    push.v local.n
    push.e 1
    add.i.v
    pop.v.v local.n
    b add
done:
    ret.v

;! dup => real 6
.code dup
    push.d 3
    conv.d.v
    dup.v 0
    add.v.v
    ret.v

;! dupseveral => real 10
.code dupseveral
    push.e 1
    push.e 4
    dup.i 1
    add.i.i
    add.i.i
    add.i.i
    conv.i.v
    ret.v

;! dupstring => string "abab"
.code dupstring
    push.s "ab"
    dup.s 0
    add.s.s
    conv.s.v
    ret.v

;! dupvaluestring => string "cdcd"
.code dupvaluestring
    push.s "cd"
    conv.s.v
    dup.v 0
    add.v.v
    ret.v

;! swap => real 1
.code swap
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    dup.v swap 1 1
    sub.v.v
    ret.v

;! swapint => error Argument type 2 currently unhandled by DoDup swap mode
.code swapint
    push.e 1
    push.e 2
    dup.i swap 1 1

;! rotate => real -5
.code rotate
    push.e 7
    push.d 2
    conv.d.v
    pop.e.v 1 0
    conv.i.v
    sub.v.v
    ret.v

;! popz => real 3
.code popz
    push.d 3
    conv.d.v
    push.s "drop"
    popz.s
    push.s "drop"
    conv.s.v
    popz.v
    push.d 1
    popz.d
    push.e 1
    popz.i
    ret.v

;! underflow => error Bytecode of underflow refused: instruction at 0x00000000 pops a .v slot from an empty stack
.code underflow
    popz.v
