local items = {"wood", "stone", "iron ore", "gold coin", "arrow", "healing potion", "bread", "rope", "torch", "gem"}
local inv = {}
local r = 1
for i = 0, SIZE - 1 do
  r = (r * 16807) % 2147483647
  local name = items[r % 10 + 1]
  local have = inv[name]
  if have then inv[name] = have + 1 + r % 3 else inv[name] = 1 end
  -- Craft torches from wood and rope.
  if i % 5 == 0 and inv.wood and inv.rope and inv.wood >= 2 and inv.rope >= 1 then
    inv.wood = inv.wood - 2
    inv.rope = inv.rope - 1
    inv.torch = (inv.torch or 0) + 1
  end
  if i % 3 == 0 then
    name = items[math.floor(i / 3) % 10 + 1]
    have = inv[name]
    if have then
      have = have - 1
      if have <= 0 then inv[name] = nil else inv[name] = have end
    end
  end
end
local count = 0
for _ in pairs(inv) do count = count + 1 end
local total = count * 1000000
for k = 1, 10 do
  local have = inv[items[k]]
  if have then total = total + have * k end
end
return total
