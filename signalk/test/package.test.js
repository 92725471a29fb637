// The package as the server's app store lists it: the keywords and the signalk block it
// reads, the icon and screenshots it shows, and every link of the pages the package
// carries leading to a file the package carries (run after scripts/signalk-plugin, which
// writes README.md and calibration.md from docs/).
'use strict'
const test = require('node:test')
const assert = require('node:assert')
const fs = require('node:fs')
const path = require('node:path')

const ROOT = path.join(__dirname, '..')
const pkg = JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8'))

// Whether a path of the package is among the files it carries.
function carried (file) {
  const normal = path.posix.normalize(file)
  return fs.existsSync(path.join(ROOT, normal)) &&
    pkg.files.some((f) => f.endsWith('/') ? normal.startsWith(f) : normal === f)
}

test('the store\'s listing: keywords, category, the signalk block, author, licence, repository, engines', () => {
  assert.ok(pkg.keywords.includes('signalk-node-server-plugin'))
  assert.ok(pkg.keywords.some((k) => /^signalk-category-[a-z0-9-]+$/.test(k)))
  assert.strictEqual(pkg.signalk.displayName, 'QuelvarWind true wind')
  for (const file of [pkg.signalk.appIcon, ...pkg.signalk.screenshots]) {
    assert.ok(carried(file), `${file} is not in the package`)
    assert.deepStrictEqual([...fs.readFileSync(path.join(ROOT, file)).subarray(1, 4)], [0x50, 0x4e, 0x47], `${file}: a PNG`)
  }
  assert.ok(pkg.author && pkg.license === 'MIT' && pkg.repository.url && pkg.repository.directory === 'signalk')
  // The Node it is tested on is within what it asks for.
  const [least] = /\d+/.exec(pkg.engines.node)
  assert.ok(Number(process.versions.node.split('.')[0]) >= Number(least), pkg.engines.node)
  assert.ok(carried(pkg.main) && carried('LICENSE'))
})

test('every link of the pages the package carries leads to a file it carries', () => {
  let links = 0
  for (const page of ['README.md', 'calibration.md']) {
    assert.ok(carried(page), page)
    const text = fs.readFileSync(path.join(ROOT, page), 'utf8')
    for (const [, target] of text.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^https?:/.test(target)) continue
      const file = target.split('#')[0]
      if (file === '') continue
      assert.ok(carried(path.posix.join(path.posix.dirname(page), file)), `${page}: ${target}`)
      links++
    }
  }
  assert.ok(links >= 3, `${links} links`)
})

test('every link of the plugin\'s page in the docs leads to a file of the project', () => {
  const docs = path.join(ROOT, '..', 'docs')
  const text = fs.readFileSync(path.join(docs, 'signalk.md'), 'utf8')
  const targets = [...text.matchAll(/\]\(([^)\s]+)\)/g)].map(([, t]) => t).filter((t) => !/^https?:/.test(t))
  assert.ok(targets.length >= 3)
  for (const target of targets) assert.ok(fs.existsSync(path.join(docs, target.split('#')[0])), target)
})
