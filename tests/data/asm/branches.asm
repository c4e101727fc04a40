; Branches, loops and locals.

;! sum => real 5050
.code sum
.local i total
    push.e 0
    conv.i.v
    pop.v.v local.total
    push.e 1
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.e 100
    set.i.v le
    bf done
    push.v local.total
    push.v local.i
    add.v.v
    pop.v.v local.total
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b loop
done:
    push.l.v total
    ret.v

;! taken => real 2
.code taken
    push.b true
    bt yes
    push.d 1
    conv.d.v
    ret.v
yes:
    push.b false
    bt no
    push.d 2
    conv.d.v
    ret.v
no:
    push.d 3
    conv.d.v
    ret.v

;! backward log => 3|2|1
.code backward
.local n
    push.e 3
    conv.i.v
    pop.v.v local.n
again:
    push.v local.n
    call.i record, 1
    popz.v
    push.v local.n
    push.e 1
    sub.i.v
    pop.v.v local.n
    push.v local.n
    push.e 0
    set.i.v gt
    bt again

;! exitearly => none
.code exitearly
    exit.i
    push.d 1
    conv.d.v
    ret.v

;! unsetlocal => error local variable j(100000, -2147483648) not set before reading it.
.code unsetlocal
.local j
    push.l.v j

;! unsetlocalvalue => error Variable <unknown_object>.j(100000, -2147483648) not set before reading it.
.code unsetlocalvalue
.local j
    push.v local.j
