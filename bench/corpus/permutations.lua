local n = SIZE
local perm = {}
for i = 1, n do perm[i] = (i - 1) * 3 + 1 end
local function permute(k)
  if k == 1 then
    local s = 0
    for i = 1, n do s = s + perm[i] * i end
    return s % 97
  end
  local s = permute(k - 1)
  for i = 1, k - 1 do
    if k % 2 == 0 then
      perm[i], perm[k] = perm[k], perm[i]
    else
      perm[1], perm[k] = perm[k], perm[1]
    end
    s = s + permute(k - 1)
  end
  return s
end
return permute(n)
