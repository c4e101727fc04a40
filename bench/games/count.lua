-- A counted loop over locals, 60,000,000 iterations.
local s = 0
for i = 0, 60000000 - 1 do
  s = s + i
end
print(s)
