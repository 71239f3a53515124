local n = SIZE
local cols, d1, d2 = {}, {}, {}
for i = 0, n * 2 do cols[i], d1[i], d2[i] = false, false, false end
local function place(r)
  if r == n then return 1 end
  local total = 0
  for c = 0, n - 1 do
    if not cols[c] and not d1[r + c] and not d2[r - c + n] then
      cols[c], d1[r + c], d2[r - c + n] = true, true, true
      total = total + place(r + 1)
      cols[c], d1[r + c], d2[r - c + n] = false, false, false
    end
  end
  return total
end
return place(0)
