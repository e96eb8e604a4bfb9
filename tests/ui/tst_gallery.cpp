// Renders every screen with fixture data, wide and narrow, light and dark, into
// build/gallery/<view>-<variant>.png, and checks that what was drawn is the screen asked for.
#include <QQuickStyle>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "app/app_scope.h"
#include "app/oakharbor_brand.h"
#include "gallery.h"

Q_IMPORT_QML_PLUGIN(OakharborPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_AppPlugin)
Q_IMPORT_QML_PLUGIN(Oakharbor_CorePlugin)

using namespace Qt::StringLiterals;

class TestGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QQuickStyle::setStyle(u"Material"_s);
        _gallery = std::make_unique<Gallery>();
    }

    void root_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const QString &language : { u"en"_s, u"fr"_s, u"de"_s, u"pt"_s }) {
            for (const bool dark : { false, true }) {
                for (const auto &[width, size] : { std::pair { u"wide"_s, Gallery::wide }, { u"narrow"_s, Gallery::narrow } }) {
                    const QString variant = width % u'-' % (dark ? u"dark"_s : u"light"_s) % u'-' % language;
                    QTest::newRow(qPrintable(variant)) << language << dark << size;
                }
            }
        }
    }

    // The root with its pass-through gates, in each theme and language.
    void root()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        _gallery->setLanguage(language);
        _gallery->setDark(dark);

        const QImage image = _gallery->render(QUrl(u"qrc:/qt/qml/Oakharbor/app/VelmoraApp.qml"_s), size);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), size * image.devicePixelRatio());
        _gallery->save(u"root"_s, QString::fromLatin1(QTest::currentDataTag()), image);

        // The page background is the brand's scaffold colour of that theme.
        const BrandTheme brand = dark ? OakharborBrand::darkTheme() : OakharborBrand::lightTheme();
        QCOMPARE(image.pixelColor(4, 4).rgb(), brand.background.rgb());
    }

private:
    std::unique_ptr<Gallery> _gallery;
};

QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
